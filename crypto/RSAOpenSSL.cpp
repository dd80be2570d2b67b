// Placeholder until the cipher lands.
#include "crypto/RSAOpenSSL.h"

namespace tovra {

TRSAOpenSSL::TRSAOpenSSL(std::string aPathToPublickKey, std::string aPathToPrivateKey)
    : fPublicKeyPath(std::move(aPathToPublickKey)), fPrivateKeyPath(std::move(aPathToPrivateKey)) {}

void TRSAOpenSSL::PublickEncrypt(TRSAData& aRSAData) const { aRSAData.ErrorResult = -1; }
void TRSAOpenSSL::PrivateDecrypt(TRSAData& aRSAData) const { aRSAData.ErrorResult = -1; }
void TRSAOpenSSL::PrivateEncrypt(TRSAData& aRSAData) const { aRSAData.ErrorResult = -1; }
void TRSAOpenSSL::PublicDecrypt(TRSAData& aRSAData) const { aRSAData.ErrorResult = -1; }

} // namespace tovra

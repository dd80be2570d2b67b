#include "client/uJSONRequester.h"

#include "client/JsonText.h"

#include <string>
#include <vector>

namespace tovra {

TTovraJsonRegisterAnswer TTovraRequester::RegisterMerchant(TTovraAPIRegisterMerchant MerchantParam) {
    TTovraJsonRegisterAnswer answer;
    const std::vector<std::string> lines{
        "param1=" + MerchantParam.url_prepare, "param2=" + MerchantParam.url_complete,
        "param3=" + MerchantParam.service_id,  "param4=" + MerchantParam.merchant_user_id,
        "param5=" + MerchantParam.sign,
    };
    const TTovraJsonResponse response = PostForm(lines, 5, MerchantParam.url_reg);
    if (!response.success) {
        ExchangeDone();
        return answer;
    }

    answer.json = response.body;
    const std::optional<std::string> problem =
        readJsonFields(response.body, "The report answer",
                       {{"register_status", &answer.register_status}, {"register_message", &answer.register_message}});
    if (problem) {
        fLastMessage = *problem;
        NotJson(response.body);
    }
    ExchangeDone();
    return answer;
}

} // namespace tovra

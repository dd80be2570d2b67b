#pragma once

#include "client/HttpExchange.h"
#include "client/ProbeRecords.h"

#include <string>
#include <string_view>

namespace tovra {

// The word as a POSIX shell reads it back unchanged: in single quotes, each single quote of it written '\''.
// A word of only letters, digits and "-_./:=@%+," stands as it is.
std::string shellQuoted(std::string_view word);

// A command line for a POSIX shell that repeats the exchange's request with the curl program: the same method,
// HTTP version, User-Agent, Content-Type and body bytes, to the same address, ignoring any curl configuration
// file, proxy and address patterns, as the bench does. It carries only what the request carried (a payment call's
// sign_string, never the secret key). Empty when the request cannot be written as arguments (a body holding a NUL byte)
// or had no address.
std::string curlCommand(const HttpExchange& exchange);
// The same for a probe's call, which keeps no exchange of its own: a POST as the client sends it (HTTP/1.0, its
// User-Agent) with the call's Content-Type, none when it has none, and its body's bytes.
std::string curlCommand(const ProbeCall& call);

} // namespace tovra

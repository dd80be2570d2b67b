// The catalogue's prepare-id template: either a text or the one documented std::invalid_argument with its
// message; a template without "%" is itself, and UTF-8 in gives UTF-8 out (precision never cuts a character).
#include "client/PrepareIdFormat.h"

#include "fuzz/FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

using tovra::fuzz::broken;
using tovra::fuzz::isValidUtf8;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string format = input.ConsumeRandomLengthString(200);
    const std::string argument = input.ConsumeRemainingBytesAsString();
    std::string result;
    try {
        result = tovra::formatPrepareId(format, argument);
    } catch (const std::invalid_argument& e) {
        // what() is a C string: a template with a NUL byte (which no XML text holds) shows up to that byte.
        const std::string message = "Format '" + format + "' invalid or incompatible with argument";
        if (std::string(e.what()) != message.substr(0, message.find('\0'))) {
            broken(std::string("unexpected message: ") + e.what(), format);
        }
        if (format.find('%') == std::string::npos) {
            broken("a template without a directive was refused", format);
        }
        return 0;
    } catch (const std::exception& e) {
        broken(std::string("undocumented exception: ") + e.what(), format);
    }
    if (format.find('%') == std::string::npos && result != format) {
        broken("a template without a directive is not itself", format);
    }
    if (isValidUtf8(format) && isValidUtf8(argument) && !isValidUtf8(result)) {
        broken("UTF-8 template and argument gave invalid UTF-8", format + "\n" + argument);
    }
    // A plain "%s" between texts without directives is the argument in its place.
    if (const auto directive = format.find("%s");
        directive != std::string::npos && format.find('%') == directive &&
        format.find('%', directive + 1) == std::string::npos &&
        result != format.substr(0, directive) + argument + format.substr(directive + 2)) {
        broken("\"%s\" is not replaced by the argument", format);
    }
    // At most the template's bytes, the argument once and the padding of one width (at most 1,000,000).
    if (result.size() > format.size() + argument.size() + 1'000'000) {
        broken("the result is longer than one argument and one width can make it", format);
    }
    return 0;
}

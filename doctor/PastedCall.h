#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::doctor {

// A payment call pasted into the signature doctor: an entry of the bench's request log, or the form body a
// merchant's server received.

// The eleven fields of a payment call by their wire names, in wire order.
const std::vector<std::string_view>& paymentFieldNames();

// One field of the call: its value as the merchant's server decodes it, and as the form carried it on the wire.
struct PastedField {
    std::string name;
    std::string value;
    std::string wire;
};

struct PastedCall {
    enum class Kind { RequestLogEntry, FormBody };
    Kind kind = Kind::FormBody;
    std::string stamp;                // a request-log entry's time stamp, "yyyy.mm.dd hh:mm:ss", or empty
    std::string address;              // a request-log entry's address; empty for a form body
    std::vector<PastedField> fields;  // the call's fields in the order they came, each once
    std::vector<std::string> ignored; // names of a form body's pairs that are no field of a payment call

    // The field by its wire name, or none when the call lacks it.
    const PastedField* field(std::string_view name) const;
};

// The calls of a pasted text in its order, or why it holds none (one line, for "<program>: <input>: <why>").
struct PastedCalls {
    std::vector<PastedCall> calls;
    std::string error; // empty exactly when there are calls
};

// The most a pasted text may hold: a day's request log of a few thousand calls, not a file of any size.
inline constexpr std::size_t maxPastedBytes = 16 * 1024 * 1024;

// Reads the calls of a pasted text.
//
// A request log is recognised by a line that begins "yyyy.mm.dd hh:mm:ss|POST:" (or "POST:" without the stamp);
// every such entry of a payment call is read, whatever comes between them (a whole day's log may be pasted). The
// entry's first line holds the address followed by the first field ("tovra_trans_id=..."), each further line one
// field, "name=value", unencoded as the requester logs them. A line that does not begin with a field's name and
// "=" continues the value before it (a value with a line break), and the entry ends at an empty line or the next
// entry. The wire form of each value is the bench's own form encoding of it, which is what the merchant received.
// Entries that are no payment call (a report, one without "tovra_trans_id=") or that give a field twice are left
// out; when no entry is left, the first one's problem is the error.
//
// Any other text is one form body (application/x-www-form-urlencoded, one line, a "?" before it and blanks around
// it left aside), decoded exactly as the sandbox's merchant decodes its requests: "+" a space, "%HH" the byte, a
// "%" without two hex digits kept as it stands; the wire form of each value is what the body held. Pairs that name
// no field of a payment call are listed in `ignored`.
//
// Refused: an empty text, a text over maxPastedBytes, a field given twice (a merchant refuses such a call too), a
// request log without a payment call's entry, a form body of several lines or of no pair that names a field.
PastedCalls readPastedCalls(std::string_view text);

} // namespace tovra::doctor

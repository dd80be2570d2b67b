// The signature doctor's reader of a pasted call (a request-log entry, a whole log, or a form body): it ends as
// data, every call it gives holds only a payment call's fields, each once, and what it read, written again the
// way the requester logs a call or a form carries it, reads back the same.
#include "doctor/PastedCall.h"

#include "client/Signature.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace {

using tovra::doctor::PastedCall;
using tovra::doctor::PastedCalls;
using tovra::doctor::PastedField;
using tovra::fuzz::broken;

bool isFieldName(const std::string& name) {
    const auto& names = tovra::doctor::paymentFieldNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool oneLine(const std::string& text) {
    return text.find_first_of("\r\n") == std::string::npos;
}

void sameFields(const PastedCall& read, const PastedCall& again, std::string_view what) {
    if (again.fields.size() != read.fields.size()) {
        broken(what, "another number of fields");
    }
    for (std::size_t i = 0; i < read.fields.size(); ++i) {
        if (again.fields[i].name != read.fields[i].name || again.fields[i].value != read.fields[i].value) {
            broken(what, read.fields[i].name + "=" + read.fields[i].value);
        }
    }
}

// The call as the requester logs it: its stamp, "POST:", the address and one field a line, tovra_trans_id first.
void logAgain(const PastedCall& call) {
    const PastedField* first = call.field("tovra_trans_id");
    if (first == nullptr || !oneLine(call.address) || call.address.find("tovra_trans_id=") != std::string::npos) {
        return;
    }
    PastedCall ordered;
    ordered.fields.push_back(*first);
    std::string entry = "2018.04.20 13:03:07|POST:" + call.address;
    for (const PastedField& field : call.fields) {
        if (!oneLine(field.value)) {
            return;
        }
        if (&field != first) {
            ordered.fields.push_back(field);
        }
    }
    for (const PastedField& field : ordered.fields) {
        entry += field.name + "=" + field.value + "\r\n";
    }
    const PastedCalls again = tovra::doctor::readPastedCalls(entry + "\r\n");
    if (again.calls.size() != 1 || again.calls[0].address != call.address) {
        broken("a call logged again does not read back as one entry to its address", entry);
    }
    sameFields(ordered, again.calls[0], "a call logged again reads back other fields");
}

// The call as a form carries it, each value in the bench's encoding.
void postAgain(const PastedCall& call) {
    std::string body;
    for (const PastedField& field : call.fields) {
        body += (body.empty() ? "" : "&") + field.name + "=" + tovra::formEncodedValue(field.value);
    }
    const PastedCalls again = tovra::doctor::readPastedCalls(body);
    if (again.calls.size() != 1 || again.calls[0].kind != PastedCall::Kind::FormBody) {
        broken("a call posted again does not read back as one form body", body);
    }
    sameFields(call, again.calls[0], "a call posted again reads back other fields");
    for (const PastedField& field : again.calls[0].fields) {
        if (field.wire != tovra::formEncodedValue(field.value)) {
            broken("a form body's wire value is not what it carried", field.wire);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PastedCalls read = tovra::doctor::readPastedCalls(tovra::fuzz::asText(data, size));
    if (read.calls.empty() == read.error.empty() || !oneLine(read.error)) {
        broken("calls and an error, or neither, or an error of several lines", read.error);
    }
    for (const PastedCall& call : read.calls) {
        if (call.fields.empty()) {
            broken("a call without a field");
        }
        std::set<std::string> names;
        for (const PastedField& field : call.fields) {
            if (!isFieldName(field.name) || !names.insert(field.name).second) {
                broken("a field that is no payment call's, or one given twice", field.name);
            }
            if (call.kind == PastedCall::Kind::RequestLogEntry && field.wire != tovra::formEncodedValue(field.value)) {
                broken("a logged value's wire form is not the bench's encoding of it", field.value);
            }
        }
        for (const std::string& name : call.ignored) {
            if (isFieldName(name)) {
                broken("a payment call's field ignored", name);
            }
        }
        if (call.kind == PastedCall::Kind::FormBody) {
            if (read.calls.size() != 1 || !call.address.empty() || !call.stamp.empty()) {
                broken("a form body read as more than one call, or with an address or a stamp");
            }
        } else {
            logAgain(call);
        }
        postAgain(call);
    }
    return 0;
}

#pragma once

#include "client/ApiRecords.h"

#include <string>
#include <tuple>
#include <vector>

namespace tovra::test {

// Every field of a scenario, so that whole records compare with EXPECT_EQ and print field by field on a mismatch.
inline auto scenarioFields(const TTovrAPIScenario& s) {
    return std::make_tuple(s.scenario_id, s.scenario_name, s.scenario_desc, s.req_tovra_trans_id, s.req_amount,
                           s.req_merchant_trans_id, s.req_merchant_prepare_id, s.req_action, s.req_error,
                           s.req_error_note, s.req_tovra_paydoc_id, s.req_secret_key, s.rep_tovra_trans_id,
                           s.rep_merchant_trans_id, s.rep_merchant_prepare_id, s.rep_merchant_confirm_id, s.rep_error,
                           s.rep_error_note, static_cast<int>(s.scenario_result), s.sc_goto);
}

inline auto scenarioFields(const std::vector<TTovrAPIScenario>& items) {
    std::vector<decltype(scenarioFields(TTovrAPIScenario{}))> fields;
    for (const TTovrAPIScenario& item : items) {
        fields.push_back(scenarioFields(item));
    }
    return fields;
}

// A scenario whose every text differs from every other field's and from other ids' scenarios, so that a value read
// into the wrong field or from the wrong scenario shows.
inline TTovrAPIScenario sampleScenario(int id) {
    const std::string n = std::to_string(id);
    TTovrAPIScenario s;
    s.scenario_id = id;
    s.scenario_name = "name " + n;
    s.scenario_desc = "description " + n;
    s.req_tovra_trans_id = "70" + n;
    s.req_amount = n + "00.50";
    s.req_merchant_trans_id = "-m" + n;
    s.req_merchant_prepare_id = "prep" + n;
    s.req_action = id % 2 == 0 ? "1" : "0";
    s.req_error = "-" + n;
    s.req_error_note = "note " + n;
    s.req_tovra_paydoc_id = "doc" + n;
    s.req_secret_key = "key" + n;
    s.rep_tovra_trans_id = "r70" + n;
    s.rep_merchant_trans_id = "rm" + n;
    s.rep_merchant_prepare_id = "rp" + n;
    s.rep_merchant_confirm_id = "rc" + n;
    s.rep_error = "-" + n + "0";
    s.rep_error_note = "expected note " + n;
    s.scenario_result = 0;
    s.sc_goto = id + 1;
    return s;
}

} // namespace tovra::test

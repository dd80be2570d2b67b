#pragma once

#include "client/LocalTime.h"
#include "client/uJSONRequester.h"
#include "window/Probes.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovra {

// What the probes read of the window: the settings boxes and the catalogue loaded.
struct ProbeInputs {
    std::string prepareUrl;
    std::string completeUrl;
    std::string serviceId;
    std::string secretKey;
    std::string merchantTransIdBase;
    TTovraScenarioList catalogue;
};

// Runs the probes that the settings name, in running order, through the window's requester, which sends and logs
// every call as it does the catalogue's. It reads nothing of the window and changes nothing in it: the boxes, the
// catalogue's verdicts and the prepare id carried between scenarios stay as they were.
class ProbeRun {
public:
    // runStart is the time the probes' own tovra_trans_ids are made from; clock gives every call's sign_time.
    ProbeRun(TTovraRequester& requester, ProbeInputs inputs, ProbeSettings settings, Clock clock,
             std::chrono::system_clock::time_point runStart);

    // Each probe's result, in running order. `starting` is told before a probe's first call, `finished` after its
    // last; either may be empty. `stop`, asked before each probe, ends the run there when it gives true (the probes
    // not run have no result); empty for a run that is never stopped.
    std::vector<ProbeResult> run(const std::function<void(ProbeKind)>& starting,
                                 const std::function<void(const ProbeResult&)>& finished,
                                 const std::function<bool()>& stop = {});

private:
    // A payment of one probe: its ids and the order, resolved from the settings and the catalogue.
    struct Payment {
        std::string tovraTransId;
        std::string merchantTransId;
        std::string amount;
        std::string prepareId; // from the Prepare's answer
    };

    ProbeResult runOne(ProbeKind kind);
    void race(ProbeResult& result, Payment& payment);
    void retry(ProbeResult& result, Payment& payment);
    void order(ProbeResult& result, Payment& payment);
    void tamper(ProbeResult& result, Payment& payment);
    void malformed(ProbeResult& result, Payment& payment);
    void latency(ProbeResult& result);

    // The order the probe pays, or why it has none (then the result is not applicable).
    std::optional<Payment> payment(ProbeResult& result);
    // Sends the payment's Prepare; false, with the result not applicable, when the merchant refused it.
    bool prepare(ProbeResult& result, Payment& payment);

    // A signed call of the payment, with the catalogue's field values for its action.
    TTovraAPIParams call(const Payment& payment, const std::string& action) const;
    // The call as a step; the step's call is what goes out.
    ProbeStep step(ProbeText title, const TTovraAPIParams& call, ProbeText expected) const;
    ProbeStep rawStep(ProbeText title, ProbeCall call, ProbeText expected) const;
    const std::string& urlOf(const TTovraAPIParams& call) const;

    TTovraRequester& fRequester;
    ProbeInputs fInputs;
    ProbeSettings fSettings;
    Clock fClock;
    std::chrono::system_clock::time_point fRunStart;
    std::optional<PayingChain> fChain;
    std::optional<std::string> fRepeatCode;
    std::size_t fNextOrder = 0;
};

} // namespace tovra

// The tester window's logic, in the file and class names (Unit1, TfrmTOVRAAPI, FormCreate) that logs
// and the protocol's peers use, kept on purpose: docs/architecture.md explains them and how the folders fit.

#pragma once

#include "client/LocalTime.h"
#include "client/uJSONRequester.h"
#include "crypto/RSAOpenSSL.h"
#include "window/Diagnosis.h"
#include "window/RunOrder.h"
#include "window/ScenarioRecord.h"
#include "window/Toolkit.h"
#include "window/WindowSettings.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra {

// The tester window's whole behaviour: settings, scenario chooser and list, activity log and the four actions.
// It reaches its controls only through the Toolkit.
class TfrmTOVRAAPI {
public:
    enum class Action { LoadScenario, GoTest, Report, RunAll, Probes };

    TfrmTOVRAAPI(Toolkit& toolkit, WindowSettings settings = {});
    ~TfrmTOVRAAPI();
    TfrmTOVRAAPI(const TfrmTOVRAAPI&) = delete;
    TfrmTOVRAAPI& operator=(const TfrmTOVRAAPI&) = delete;

    // The creation hook: version text, requester, cipher, then the first catalogue load. Errors that escape are
    // shown in the toolkit's error box; the window opens in any case.
    void FormCreate();
    // The close-query hook: true when the window may close. May ask to send the report and run it.
    bool FormCloseQuery();

    // Runs an action as a button press does: an error that escapes it ends the action and goes to the toolkit's
    // error box; the window stays usable.
    void invoke(Action action);

    // The four actions' handlers. They may throw; invoke() is the way in for a user's press.
    void actLoadScenarioExecute();
    void actGoTestExecute();
    void actReportExecute();
    // "Run every scenario": the chains from runEveryScenarioStarts, each scenario at most once.
    void actRunAllExecute();
    // "Run the probes": the probes of the settings, one after another, after the settings check, with their own
    // payments (see ProbeRun). Each probe's start and verdict go to the activity log, and the results to the
    // toolkit and to probeResults(). The catalogue's verdicts, the boxes and the report stay as they were.
    void actProbesExecute();
    // The probes the next "run the probes" runs, and with what, as the user chose them in the front end.
    void setProbeSettings(ProbeSettings probes) { fSettings.probes = std::move(probes); }
    const ProbeSettings& probeSettings() const { return fSettings.probes; }

    // Runs the chain from each position in turn, as a press of "Начать тест" on it would, after the settings
    // check; a scenario already run by an earlier chain of the same call is not run again, neither as a start nor
    // as a link. An error that ends a chain ends only that chain: the errors are gathered and shown in one error
    // box after the last chain, so that no box stops the run midway. Positions outside the listed catalogue are
    // skipped.
    void RunChains(const std::vector<std::size_t>& starts);

    // Opens the last diagnosis of the row's scenario in the toolkit's diagnosis window, in the window's language
    // (a double-click or Enter on a row). A row not run since the catalogue was loaded says so. Rows outside the
    // list are ignored.
    void ShowDiagnosis(int row);

    // Appends "yyyy.mm.dd hh:mm:ss|" and the text to the activity log.
    void AddLog(std::string_view text);
    // The same for a text given in pieces, joined without anything between them.
    void AddLog(std::initializer_list<std::string_view> pieces);
    // True when the box is not empty; otherwise logs "Укажите " and the box's prompt and gives false.
    bool CheckField(TextBox box);

    // Read-only views for the front end and the tests.
    const TTovraScenarioList& scenarioList() const { return ScenarioList; }
    std::uint8_t scenarioError() const { return scenario_error; }
    bool registered() const { return fRegistered; }
    // Whether the catalogue now loaded passed its integrity check when it was loaded.
    bool catalogueVerified() const { return fCatalogueVerified; }
    // The registration message of the last report sent; empty before one.
    const std::string& registerMessage() const { return fRegisterMessage; }
    // The results of the last run of the probes; empty before one.
    const std::vector<ProbeResult>& probeResults() const { return fProbeResults; }
    // What came of the last catalogue load: an empty catalogue and one that could not be had told apart.
    const CatalogueLoad& catalogueLoad() const { return fCatalogueLoad; }
    // The diagnosis of the last run of the scenario at the position, or null when it has not run since the
    // catalogue was loaded.
    const Diagnosis* lastDiagnosis(std::size_t position) const;
    // The verdict the row shows, as last given to the toolkit.
    RowVerdict rowVerdict(std::size_t position) const;

private:
    void InitScenarioColumns();
    void FillScenarioList();
    bool CheckScenarioSign();
    void CompareValue(std::string_view name, bool matched);
    // CheckField on every box in the order given; true when all are filled.
    bool CheckFields(std::initializer_list<TextBox> boxes);
    // The six boxes a test run needs.
    bool CheckRunFields();

    // The steps of a test run. A chain: its links one after another from the chooser's position; `ran` marks the
    // scenarios run so far, which no link leads back to.
    void RunChain(std::vector<bool>& ran);
    // RunChains, with the line that counts the verdicts when asked for ("Запустить все").
    void RunChainsCounted(const std::vector<std::size_t>& starts, bool countLine);
    // The links a broken chain would have run after the one at brokenAt, marked as not reached.
    void MarkNotReached(std::size_t brokenAt, const std::vector<bool>& ran);
    // Compares one value of the answer, logs the comparison and adds it to the diagnosis.
    void Compare(std::string_view logName, std::string_view field, Comparison::Rule rule, const std::string& expected,
                 const std::string& received);
    // The chosen scenario after the settings and choice checks, or none (both logged their own lines).
    std::optional<std::size_t> ChosenScenario();
    // One scenario: the request built, sent and logged, the answer judged. True when every comparison matched;
    // none when the run was stopped while its exchange was under way (the answer is then not judged).
    std::optional<bool> RunScenario(std::size_t position);
    // Whether the settings ask the run to stop.
    bool StopRequested() const;
    TTovraJsonAnswer SendRequest(const TTovraAPIParams& request);
    void JudgeAnswer(const TTovrAPIScenario& scenario, const TTovraAPIParams& request, const TTovraJsonAnswer& answer);
    // The verdict in ScenarioList and in the scenario's row.
    void RecordVerdict(std::size_t position, bool passed);
    // The record and the diagnosis of the scenario being run; the record only for an observer.
    void StartRecord(std::size_t position);
    void FinishRecord(ScenarioRecord::Verdict verdict, std::string error = {});
    // Puts the run's call (its fields and the signature laid open) and its exchange into fDiagnosis.
    void CompleteDiagnosis();
    void SetRowVerdict(std::size_t position, RowVerdict verdict, std::string reason);
    // One log line "name=value" for each pair, in the order given.
    void LogValues(std::initializer_list<std::pair<std::string_view, std::string_view>> values);
    std::string EncryptParam(const std::string& value, const std::string& number);

    Toolkit& fToolkit;
    WindowSettings fSettings;

    std::unique_ptr<TTovraRequester> TovrApiRequester;
    TTovraScenarioList ScenarioList;
    // Where each id of ScenarioList stands, made anew with each catalogue that replaces it.
    ScenarioIndex fScenarioIndex;
    std::uint8_t scenario_error = 0;
    std::unique_ptr<TRSAOpenSSL> fRSAOpenSSL;
    bool fRegistered = false;
    bool fCatalogueVerified = false;
    std::string fRegisterMessage;
    std::vector<ProbeResult> fProbeResults;
    // The activity log's stamp, rendered once a second.
    SecondStamps fLogStamps;
    std::string fLogLine; // the line AddLog makes
    // How long the last record's log was.
    struct LogSize {
        std::size_t bytes = 0;
        std::size_t lines = 0;
    };
    LogSize fLastRecordLog;
    // Set once the activity log has said that the request log lost an entry: it says so once.
    bool fRequestLogFailureLogged = false;
    // Open while a scenario runs and the window has an observer.
    std::optional<ScenarioRecord> fRecord;
    std::chrono::steady_clock::time_point fRecordStart;
    // Rows the scenario list holds for ScenarioList: after a failed or malformed reload the list is empty while
    // the chooser (and, for a malformed one, ScenarioList) still describe the earlier catalogue.
    std::size_t fListedRows = 0;
    CatalogueLoad fCatalogueLoad;
    bool fStatusNoteShown = false; // the status bar tells why the last load failed
    // The error code this catalogue expects for a wrong signature: the rep_error of its first scenario signed with
    // a changed key. None when it has no such scenario.
    std::optional<std::string> fWrongSignatureCode;
    // What each scenario's row shows of its last run, by position in ScenarioList.
    struct RowState {
        RowVerdict verdict = RowVerdict::NotRun;
        std::string reason;
        // Shared with the scenario's record; none for a front end that keeps none.
        std::shared_ptr<const Diagnosis> diagnosis;
    };
    std::vector<RowState> fRows;
    // The diagnosis of the scenario being run, and its position. Its call and exchange go in only at its end,
    // from the call kept here and the requester's last exchange (once the answer came), when it is kept or told.
    Diagnosis fDiagnosis;
    std::optional<TTovraAPIParams> fDiagnosedCall;
    bool fDiagnosisAnswered = false;
    std::size_t fRunning = 0;
};

} // namespace tovra

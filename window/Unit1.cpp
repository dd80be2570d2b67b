// The tester window's logic, in the file and class names (Unit1, TfrmTOVRAAPI, FormCreate) that logs
// and the protocol's peers use, kept on purpose: docs/architecture.md explains them and how the folders fit.

#include "window/Unit1.h"

#include "client/CatalogueDocument.h"
#include "client/Charset.h"
#include "client/PrepareIdFormat.h"
#include "client/QuotedText.h"
#include "client/Signature.h"
#include "window/DiagnosisText.h"
#include "window/FileVersion.h"
#include "window/ProbeRun.h"
#include "window/RunOrder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace tovra {
namespace {

// ---------------------------------------------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------------------------------------------

const char* prompt(TextBox box) {
    switch (box) {
    case TextBox::PrepareURL:
        return "Prepare URL";
    case TextBox::CompleteURL:
        return "Complete URL";
    case TextBox::ServiceID:
        return "SERVICE ID";
    case TextBox::MerchantUserId:
        return "MERCHANT USER ID";
    case TextBox::SecretKey:
        return "SECRET KEY";
    case TextBox::MerchantTransId:
        return "MERCHANT TRANS ID";
    case TextBox::ConfirmId:
        break;
    }
    return "";
}

struct ColumnSpec {
    const char* title;
    int offset;
};

constexpr std::array<ColumnSpec, 9> scenarioColumns{{
    {"ID", 0},
    {"Статус теста", 50},
    {"Описание сценария", 100},
    {"Действие (Action)", 100},
    {"Отправляемый код ошибки", 100},
    {"Ожидаемый код ошибки", 100},
    {"Перейти на сценарий", 100},
    {"ID платежа в системе TOVRA", 200},
    {"Сумма", 0},
}};

constexpr int statusSubItem = 0;
constexpr const char* notPassed = "Не пройден";
constexpr const char* passedStatus = "Выполнено";

std::string actionCaption(const std::string& action) {
    if (action == "0") {
        return "Prepare";
    }
    if (action == "1") {
        return "Complete";
    }
    return {};
}

// The call a scenario prescribes, from its request values and the settings boxes, signed. sign_time is taken once,
// from `now`, so that the time sent is the time signed.
TTovraAPIParams buildRequest(const TTovrAPIScenario& scenario, const Toolkit& toolkit,
                             std::chrono::system_clock::time_point now) {
    TTovraAPIParams request;
    request.tovra_trans_id = scenario.req_tovra_trans_id;
    request.service_id = toolkit.text(TextBox::ServiceID);
    request.merchant_trans_id = toolkit.text(TextBox::MerchantTransId) + scenario.req_merchant_trans_id;
    // Formatted whatever the action: a bad template is an error even in a Prepare, which then drops the id.
    request.merchant_prepare_id = formatPrepareId(scenario.req_merchant_prepare_id, toolkit.text(TextBox::ConfirmId));
    request.amount = scenario.req_amount;
    request.action = scenario.req_action;
    request.error = scenario.req_error;
    request.error_note = scenario.req_error_note;
    request.sign_time = signTime(now);
    request.tovra_paydoc_id = scenario.req_tovra_paydoc_id;
    request.secret_key = toolkit.text(TextBox::SecretKey) + scenario.req_secret_key;
    if (request.action == "0") {
        request.merchant_prepare_id.clear();
    }
    request.sign_string = TTovraRequester::md5(signatureText(request));
    return request;
}

// What a probe does, for the activity log's line before it.
std::string probeDescription(ProbeKind kind, const ProbeSettings& settings) {
    switch (kind) {
    case ProbeKind::Race:
        return std::to_string(settings.raceCount) + " одновременных Complete одного платежа";
    case ProbeKind::Retry:
        return "повтор Complete после ответа или после отказа от ожидания";
    case ProbeKind::Order:
        return "Complete, которые мерчант должен отклонить";
    case ProbeKind::Tamper:
        return "Complete на сумму, отличную от суммы Prepare";
    case ProbeKind::Malformed:
        return "искаженные вызовы";
    case ProbeKind::Latency:
        return "время ответа за весь запуск";
    }
    return {};
}

// The one place where an error that escaped an action or the creation hook ends: the toolkit's error box.
template <typename Body> void showingErrors(Toolkit& toolkit, Body&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        toolkit.showError(error.what());
    } catch (...) {
        toolkit.showError("An unexpected error occurred");
    }
}

template <typename T> T& created(const std::unique_ptr<T>& object) {
    if (!object) {
        throw std::logic_error("The window has not been set up: its creation failed");
    }
    return *object;
}

std::filesystem::path runningProgram(const std::filesystem::path& given) {
    if (!given.empty()) {
        return given;
    }
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Creation, close question, error handling
// ---------------------------------------------------------------------------------------------------------------

TfrmTOVRAAPI::TfrmTOVRAAPI(Toolkit& toolkit, WindowSettings settings)
    : fToolkit(toolkit), fSettings(std::move(settings)) {}

TfrmTOVRAAPI::~TfrmTOVRAAPI() = default;

void TfrmTOVRAAPI::FormCreate() {
    showingErrors(fToolkit, [this] {
        fRegistered = false;

        const std::filesystem::path program = runningProgram(fSettings.programPath);
        int major = 0;
        int minor = 0;
        int release = 0;
        int build = 0;
        if (!program.empty()) {
            GetFileVersion(program, major, minor, release, build);
        }
        fToolkit.setStatusText("Version: " + std::to_string(major) + "." + std::to_string(minor) + "." +
                               std::to_string(release) + "." + std::to_string(build));

        RequesterSettings requesterSettings = fSettings.requester;
        requesterSettings.onWait = [this, chained = std::move(requesterSettings.onWait)] {
            if (chained) {
                chained();
            }
            fToolkit.keepAlive();
        };
        requesterSettings.cancelled = [this, chained = std::move(requesterSettings.cancelled)] {
            return (chained && chained()) || StopRequested();
        };
        // The request log is the record of what was sent: an entry it loses is said once in the activity log.
        requesterSettings.onLogFailure =
            [this, chained = std::move(requesterSettings.onLogFailure)](const RequestLogFailure& failure) {
                if (!fRequestLogFailureLogged) {
                    fRequestLogFailureLogged = true;
                    AddLog("Ошибка записи журнала запросов " + failure.file + ": " + failure.reason);
                }
                if (chained) {
                    chained(failure);
                }
            };
        TovrApiRequester = std::make_unique<TTovraRequester>(std::move(requesterSettings));

        // Without the program's own file there is no trustworthy folder for the key: an empty path makes every
        // cipher operation fail rather than read a "public.pem" from wherever the program was started.
        std::filesystem::path publicKey = fSettings.publicKeyPath;
        if (publicKey.empty() && !program.empty()) {
            publicKey = program.parent_path() / "public.pem";
        }
        fRSAOpenSSL = std::make_unique<TRSAOpenSSL>(publicKey.string(), std::string());

        invoke(Action::LoadScenario);
    });
}

bool TfrmTOVRAAPI::FormCloseQuery() {
    if (!everyScenarioPassed(ScenarioList) || fRegistered) {
        return true;
    }
    if (!fToolkit.askYesNo("Тестирование завершено", "Все тесты успешно пройдены! Хотите отправить отчет?")) {
        return true;
    }
    invoke(Action::Report);
    return false;
}

void TfrmTOVRAAPI::invoke(Action action) {
    showingErrors(fToolkit, [this, action] {
        switch (action) {
        case Action::LoadScenario:
            actLoadScenarioExecute();
            break;
        case Action::GoTest:
            actGoTestExecute();
            break;
        case Action::Report:
            actReportExecute();
            break;
        case Action::RunAll:
            actRunAllExecute();
            break;
        case Action::Probes:
            actProbesExecute();
            break;
        }
    });
}

void TfrmTOVRAAPI::AddLog(std::string_view text) {
    AddLog({text});
}

void TfrmTOVRAAPI::AddLog(std::initializer_list<std::string_view> pieces) {
    fLogStamps.render(fSettings.clock());
    // Made where it is kept, so that a line costs no allocation of its own: in the record's log while a scenario
    // runs, else in a string kept for it.
    if (fRecord) {
        fToolkit.appendLog(fRecord->log.appendLine({fLogStamps.log(), "|"}, pieces));
        return;
    }
    fLogLine.assign(fLogStamps.log());
    fLogLine += '|';
    for (const std::string_view piece : pieces) {
        fLogLine += piece;
    }
    fToolkit.appendLog(fLogLine);
    // A merchant's long answer, logged whole, need not keep its room until the window closes.
    if (fLogLine.capacity() > maxEntryCharacters) {
        std::string().swap(fLogLine);
    }
}

bool TfrmTOVRAAPI::CheckField(TextBox box) {
    if (!fToolkit.text(box).empty()) {
        return true;
    }
    AddLog(std::string("Укажите ") + prompt(box));
    return false;
}

// Checks every box, also after an empty one, so that each empty box gets its own line.
bool TfrmTOVRAAPI::CheckFields(std::initializer_list<TextBox> boxes) {
    bool filled = true;
    for (const TextBox box : boxes) {
        filled = CheckField(box) && filled;
    }
    return filled;
}

void TfrmTOVRAAPI::LogValues(std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    for (const auto& [name, value] : values) {
        AddLog({name, "=", value});
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Scenario loading and integrity check
// ---------------------------------------------------------------------------------------------------------------

void TfrmTOVRAAPI::actLoadScenarioExecute() {
    InitScenarioColumns();
    AddLog("Загрузка списка сценариев");

    TTovraScenarioList loaded;
    TTovraRequester& requester = created(TovrApiRequester);
    try {
        fCatalogueLoad = requester.LoadScenario(loaded);
    } catch (const CatalogueError& error) {
        // A malformed catalogue throws and leaves ScenarioList as it was.
        fCatalogueLoad = {CatalogueLoad::Outcome::Malformed, error.what(), requester.LastExchange()};
        std::string().swap(fCatalogueLoad.exchange.responseBody); // its room too
        if (fStatusNoteShown) {                                   // the error box tells why this time
            fToolkit.setStatusNote("");
            fStatusNoteShown = false;
        }
        throw;
    }
    ScenarioList = std::move(loaded);
    fScenarioIndex = ScenarioIndex(ScenarioList);
    fCatalogueVerified = false;
    fRows.clear();
    fRows.resize(ScenarioList.items.size());
    fWrongSignatureCode.reset();
    for (const TTovrAPIScenario& scenario : ScenarioList.items) {
        if (!scenario.req_secret_key.empty() && !scenario.rep_error.empty() && scenario.rep_error != "0") {
            fWrongSignatureCode = scenario.rep_error;
            break;
        }
    }

    if (ScenarioList.items.empty()) {
        AddLog("Ошибка при загрузке списка сценариев");
        // The log line stays as it is; the reason comes beside it, the same words the runner prints.
        const std::string reason = fCatalogueLoad.outcome == CatalogueLoad::Outcome::Loaded
                                       ? std::string("в документе нет сценариев")
                                       : fCatalogueLoad.message;
        fToolkit.setStatusNote("Ошибка при загрузке списка сценариев: " + reason);
        fStatusNoteShown = true;
        return;
    }
    if (fStatusNoteShown) {
        fToolkit.setStatusNote("");
        fStatusNoteShown = false;
    }

    FillScenarioList();
    AddLog("Загружено сценариев:" + std::to_string(ScenarioList.items.size()));
    AddLog("Версия: " + ScenarioList.version);
    fToolkit.setChooserIndex(0);

    fCatalogueVerified = CheckScenarioSign();
    if (fCatalogueVerified) {
        AddLog("Проверка подписи прошла успешно");
    } else {
        AddLog("Ошибка проверки целостности, неверный файл сценариев");
    }
}

void TfrmTOVRAAPI::InitScenarioColumns() {
    const int height = fToolkit.textHeight("Verdana", "Wj");
    fToolkit.clearList();
    fListedRows = 0;
    std::vector<ListColumn> columns;
    columns.reserve(scenarioColumns.size());
    // A title's characters count, not the bytes of its UTF-8 form.
    for (const ColumnSpec& column : scenarioColumns) {
        columns.push_back({column.title, height * static_cast<int>(utf8CharacterCount(column.title)) - column.offset});
    }
    fToolkit.addColumns(columns);
}

void TfrmTOVRAAPI::FillScenarioList() {
    std::vector<std::string> names;
    std::vector<ListRow> rows;
    names.reserve(ScenarioList.items.size());
    rows.reserve(ScenarioList.items.size());
    for (const TTovrAPIScenario& scenario : ScenarioList.items) {
        names.push_back(scenario.scenario_name);
        rows.push_back(
            {std::to_string(scenario.scenario_id),
             {
                 notPassed,
                 scenario.scenario_desc,
                 actionCaption(scenario.req_action),
                 scenario.req_error,
                 scenario.rep_error,
                 scenario.sc_goto == 0 ? std::string() : "Авто переход на: " + std::to_string(scenario.sc_goto),
                 scenario.req_tovra_trans_id,
                 scenario.req_amount,
             }});
    }
    fToolkit.setChooserEntries(names);
    fToolkit.addRows(rows);
    fListedRows += rows.size();
    if (fListedRows > 0 && fToolkit.subItemCount(static_cast<int>(fListedRows - 1)) != 8) {
        throw std::logic_error("Please, add SubItem (Unit1, line 181)");
    }
}

bool TfrmTOVRAAPI::CheckScenarioSign() {
    const std::string digest = TTovraRequester::md5(catalogueIntegrityText(ScenarioList));
    TRSAData data;
    data.CryptedData = ScenarioList.sign;
    created(fRSAOpenSSL).PublicDecrypt(data);
    if (data.ErrorResult != 0) {
        AddLog(data.ErrorMessage);
        return false;
    }
    return data.DecryptedData == digest;
}

// ---------------------------------------------------------------------------------------------------------------
// Test run
// ---------------------------------------------------------------------------------------------------------------

void TfrmTOVRAAPI::CompareValue(std::string_view name, bool matched) {
    if (matched) {
        AddLog({"Верно: ", name});
        return;
    }
    scenario_error = 1;
    AddLog({"                    Неверно: ", name});
    if (fRecord) {
        fRecord->mismatches.emplace_back(fRecord->log.back());
    }
}

bool TfrmTOVRAAPI::CheckRunFields() {
    return CheckFields({TextBox::PrepareURL, TextBox::CompleteURL, TextBox::ServiceID, TextBox::MerchantTransId,
                        TextBox::SecretKey, TextBox::MerchantUserId});
}

void TfrmTOVRAAPI::actGoTestExecute() {
    std::vector<bool> ran(ScenarioList.items.size(), false);
    RunChain(ran);
}

void TfrmTOVRAAPI::actRunAllExecute() {
    created(TovrApiRequester);
    if (fListedRows == 0 || ScenarioList.items.empty()) {
        AddLog("Нет загруженных сценариев");
        return;
    }
    RunChainsCounted(runEveryScenarioStarts(ScenarioList, fScenarioIndex), true);
}

void TfrmTOVRAAPI::actProbesExecute() {
    TTovraRequester& requester = created(TovrApiRequester);
    if (!CheckRunFields()) {
        return;
    }
    const ProbeSettings& settings = fSettings.probes;
    std::string names;
    for (const ProbeKind kind : everyProbe()) {
        if (std::find(settings.probes.begin(), settings.probes.end(), kind) != settings.probes.end()) {
            names += (names.empty() ? "" : ", ") + std::string(probeName(kind));
        }
    }
    AddLog("Пробы: " + names);
    AddLog("Пробы создают дополнительные платежи: запускайте их только на тестовом сервере, не на рабочем");

    ProbeInputs inputs;
    inputs.prepareUrl = fToolkit.text(TextBox::PrepareURL);
    inputs.completeUrl = fToolkit.text(TextBox::CompleteURL);
    inputs.serviceId = fToolkit.text(TextBox::ServiceID);
    inputs.secretKey = fToolkit.text(TextBox::SecretKey);
    inputs.merchantTransIdBase = fToolkit.text(TextBox::MerchantTransId);
    // Only a catalogue that is listed: after a failed reload the one kept is no longer the user's.
    if (fListedRows > 0) {
        inputs.catalogue = ScenarioList;
    }
    ProbeRun run(requester, std::move(inputs), settings, fSettings.clock, fSettings.clock());
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t notApplicable = 0;
    fProbeResults = run.run(
        [this, &settings](ProbeKind kind) {
            AddLog("Проба " + std::string(probeName(kind)) + ": " + probeDescription(kind, settings));
        },
        [&](const ProbeResult& result) {
            const std::string name(probeName(result.kind));
            switch (result.verdict) {
            case ProbeResult::Verdict::Passed:
                ++passed;
                AddLog("Проба " + name + " пройдена: " + result.reason.russian);
                break;
            case ProbeResult::Verdict::Failed:
                ++failed;
                AddLog("Проба " + name + " НЕ ПРОЙДЕНА: " + result.reason.russian);
                break;
            case ProbeResult::Verdict::NotApplicable:
                ++notApplicable;
                AddLog("Проба " + name + " неприменима: " + result.reason.russian);
                break;
            }
            for (const ProbeText& advisory : result.advisories) {
                AddLog("Проба " + name + ", замечание: " + advisory.russian);
            }
        },
        [this] { return StopRequested(); });
    AddLog("Пробы завершены: пройдено " + std::to_string(passed) + ", не пройдено " + std::to_string(failed) +
           ", неприменимо " + std::to_string(notApplicable));
    AddLog("********************");
    if (fSettings.observer != nullptr) {
        fSettings.observer->probesFinished(fProbeResults);
    }
    fToolkit.showProbeResults(fProbeResults);
}

void TfrmTOVRAAPI::RunChains(const std::vector<std::size_t>& starts) {
    RunChainsCounted(starts, false);
}

void TfrmTOVRAAPI::RunChainsCounted(const std::vector<std::size_t>& starts, bool countLine) {
    created(TovrApiRequester); // as a press of "Начать тест", a window whose creation failed runs nothing
    if (!CheckRunFields()) {
        return;
    }
    std::vector<bool> ran(ScenarioList.items.size(), false);
    std::string errors;
    for (const std::size_t start : starts) {
        if (StopRequested()) {
            // A stopped run counts nothing, but the errors met before the stop are still told.
            if (!errors.empty()) {
                fToolkit.showError(errors);
            }
            return;
        }
        if (start >= ran.size() || start >= fListedRows || ran[start]) {
            continue;
        }
        fToolkit.setChooserIndex(static_cast<int>(start));
        // Gathered, not shown at once: a modal box per broken chain would hold the whole run up.
        std::string error;
        try {
            RunChain(ran);
        } catch (const std::exception& failure) {
            error = failure.what();
        } catch (...) {
            error = "An unexpected error occurred";
        }
        if (!error.empty()) {
            const TTovrAPIScenario& scenario = ScenarioList.items[fRunning];
            errors += (errors.empty() ? "" : "\n") + std::string("Сценарий ") + std::to_string(scenario.scenario_id) +
                      " (" + scenario.scenario_name + "): " + error;
        }
    }
    if (countLine) {
        std::size_t passed = 0;
        std::size_t failed = 0;
        std::size_t errored = 0;
        std::size_t notRun = 0;
        for (std::size_t i = 0; i < ran.size(); ++i) {
            if (!ran[i]) {
                ++notRun;
            } else if (fRows[i].verdict == RowVerdict::Passed) {
                ++passed;
            } else if (fRows[i].verdict == RowVerdict::Error) {
                ++errored;
            } else {
                ++failed;
            }
        }
        AddLog("Итог: выполнено " + std::to_string(passed) + ", не пройдено " + std::to_string(failed) +
               ", с ошибкой " + std::to_string(errored) + ", не запускалось " + std::to_string(notRun));
    }
    if (!errors.empty()) {
        fToolkit.showError(errors);
    }
}

// A chain runs as a loop over its links, each link behaving as a fresh press of the button; an error in any link
// leaves the loop and so ends the whole chain. A link that leads back to a scenario already run is not started
// again: the chain ends there as a plain pass.
void TfrmTOVRAAPI::RunChain(std::vector<bool>& ran) {
    created(TovrApiRequester); // a window whose creation failed runs nothing, not even the settings check
    while (const std::optional<std::size_t> position = StopRequested() ? std::nullopt : ChosenScenario()) {
        ran[*position] = true;
        StartRecord(*position);
        bool passed = false;
        try {
            const std::optional<bool> judged = RunScenario(*position);
            if (!judged) {
                fRecord.reset(); // stopped midway: neither passed nor failed, and told to nobody as finished
                return;
            }
            passed = *judged;
        } catch (const std::exception& error) {
            FinishRecord(ScenarioRecord::Verdict::Error, error.what());
            MarkNotReached(*position, ran);
            throw;
        } catch (...) {
            FinishRecord(ScenarioRecord::Verdict::Error, "An unexpected error occurred");
            MarkNotReached(*position, ran);
            throw;
        }

        const std::optional<std::size_t> next =
            passed ? successorOf(ScenarioList, fScenarioIndex, *position) : std::nullopt;
        if (next && !ran[*next]) {
            AddLog("");
            AddLog("Сценарий завершен УСПЕШНО переход к следующему сценарию");
            fToolkit.setChooserIndex(static_cast<int>(*next));
            RecordVerdict(*position, true);
            FinishRecord(ScenarioRecord::Verdict::Passed);
            continue;
        }
        AddLog(passed ? "Сценарий завершен УСПЕШНО" : "Сценарий завершен НЕУСПЕШНО");
        RecordVerdict(*position, passed);
        AddLog("********************");
        FinishRecord(passed ? ScenarioRecord::Verdict::Passed : ScenarioRecord::Verdict::Failed);
        if (!passed) {
            MarkNotReached(*position, ran);
        }
        return;
    }
}

void TfrmTOVRAAPI::MarkNotReached(std::size_t brokenAt, const std::vector<bool>& ran) {
    std::optional<std::size_t> next = successorOf(ScenarioList, fScenarioIndex, brokenAt);
    if (!next || ran[*next]) {
        return;
    }
    const std::string reason =
        "не выполнялся: цепочка прервалась на сценарии " + std::to_string(ScenarioList.items[brokenAt].scenario_id);
    std::vector<bool> marked(ran.size(), false);
    while (next && !ran[*next] && !marked[*next]) {
        marked[*next] = true;
        SetRowVerdict(*next, RowVerdict::NotReached, reason);
        if (fSettings.observer != nullptr) {
            fSettings.observer->scenarioNotReached(*next, brokenAt);
        }
        next = successorOf(ScenarioList, fScenarioIndex, *next);
    }
}

std::optional<std::size_t> TfrmTOVRAAPI::ChosenScenario() {
    if (!CheckRunFields()) {
        return std::nullopt;
    }
    // After a failed reload the chooser may still show the earlier catalogue while the list is empty: a position
    // without its scenario and its row counts as no choice.
    const std::optional<int> chosen = fToolkit.chooserIndex();
    if (!chosen || *chosen < 0 || static_cast<std::size_t>(*chosen) >= ScenarioList.items.size() ||
        static_cast<std::size_t>(*chosen) >= fListedRows) {
        AddLog("Выберите сценарий для продолжения");
        fToolkit.focusChooser();
        return std::nullopt;
    }
    return static_cast<std::size_t>(*chosen);
}

bool TfrmTOVRAAPI::StopRequested() const {
    return fSettings.stopRequested && fSettings.stopRequested();
}

std::optional<bool> TfrmTOVRAAPI::RunScenario(std::size_t position) {
    scenario_error = 0;
    fToolkit.selectRow(static_cast<int>(position));
    // The run works on a copy of its scenario, taken before the exchange; only the verdict goes back into
    // ScenarioList, by position.
    const TTovrAPIScenario scenario = ScenarioList.items[position];
    AddLog({"Выбран сценарий ", scenario.scenario_name});
    AddLog({"Описание ", scenario.scenario_desc});

    TTovraRequester& requester = created(TovrApiRequester);
    requester.SetUrlPrepare(fToolkit.text(TextBox::PrepareURL));
    requester.SetUrlComplite(fToolkit.text(TextBox::CompleteURL));

    // Kept for the diagnosis, which FinishRecord completes from it only when someone will read it.
    const TTovraAPIParams& request = fDiagnosedCall.emplace(buildRequest(scenario, fToolkit, fSettings.clock()));
    const TTovraJsonAnswer answer = SendRequest(request);
    if (StopRequested()) {
        return std::nullopt;
    }
    fDiagnosisAnswered = true;
    fDiagnosis.answerErrorNote = answer.error_note;
    if (request.action == "0" && !answer.merchant_prepare_id.empty()) {
        fToolkit.setText(TextBox::ConfirmId, answer.merchant_prepare_id);
    }
    JudgeAnswer(scenario, request, answer);
    return scenario_error == 0;
}

TTovraJsonAnswer TfrmTOVRAAPI::SendRequest(const TTovraAPIParams& request) {
    TTovraRequester& requester = created(TovrApiRequester);
    AddLog("Подготовленные параметры:");
    if (request.action == "1") {
        AddLog({"Complite Url=", requester.UrlComplite()});
    } else {
        AddLog({"Prepare Url=", requester.UrlPrepare()});
    }
    // The log's own order, not the wire order; the secret key is never logged.
    LogValues({{"tovra_trans_id", request.tovra_trans_id},
               {"tovra_paydoc_id", request.tovra_paydoc_id},
               {"service_id", request.service_id},
               {"merchant_trans_id", request.merchant_trans_id},
               {"merchant_prepare_id", request.merchant_prepare_id},
               {"amount", request.amount},
               {"action", request.action},
               {"error", request.error},
               {"error_note", request.error_note},
               {"sign_time", request.sign_time},
               {"sign_string", request.sign_string}});

    AddLog("Отправка запроса: >->->->->->->->");
    TTovraJsonAnswer answer = requester.GetRequest(request);
    AddLog("Ответ: <-<-<-<-<-<-<-<");
    AddLog(answer.json);
    LogValues({{"tovra_trans_id", answer.tovra_trans_id},
               {"merchant_trans_id", answer.merchant_trans_id},
               {"merchant_prepare_id", answer.merchant_prepare_id},
               {"merchant_confirm_id", answer.merchant_confirm_id},
               {"error", answer.error},
               {"error_note", answer.error_note}});
    return answer;
}

void TfrmTOVRAAPI::JudgeAnswer(const TTovrAPIScenario& scenario, const TTovraAPIParams& request,
                               const TTovraJsonAnswer& answer) {
    using Rule = Comparison::Rule;
    AddLog("Сверка параметров: ************");
    Compare("Код ошибки error", "error", Rule::Equal, scenario.rep_error, answer.error);
    // The catalogue's code for a wrong signature, from a call signed with the key given: the merchant computes
    // the signature otherwise than the payment system does.
    fDiagnosis.signatureRefused = fWrongSignatureCode && scenario.req_secret_key.empty() &&
                                  answer.error == *fWrongSignatureCode && scenario.rep_error != *fWrongSignatureCode;
    if (scenario.rep_error != "0") {
        return;
    }
    Compare("tovra_trans_id", "tovra_trans_id", Rule::EqualToSent, scenario.req_tovra_trans_id, answer.tovra_trans_id);
    Compare("merchant_trans_id", "merchant_trans_id", Rule::EqualToSent, request.merchant_trans_id,
            answer.merchant_trans_id);
    if (request.action == "0") {
        Compare("merchant_prepare_id", "merchant_prepare_id", Rule::NotEmpty, {}, answer.merchant_prepare_id);
    } else if (request.action == "1") {
        Compare("merchant_confirm_id", "merchant_confirm_id", Rule::NotEmpty, {}, answer.merchant_confirm_id);
    }
}

void TfrmTOVRAAPI::Compare(std::string_view logName, std::string_view field, Comparison::Rule rule,
                           const std::string& expected, const std::string& received) {
    const bool matched = rule == Comparison::Rule::NotEmpty ? !received.empty() : received == expected;
    CompareValue(logName, matched);
    fDiagnosis.comparisons.push_back({std::string(field), rule, expected, received, matched});
}

// A failure shows "Не пройден" but leaves scenario_result as it was: a scenario that passed once counts as passed.
void TfrmTOVRAAPI::RecordVerdict(std::size_t position, bool passed) {
    if (passed) {
        ScenarioList.items[position].scenario_result = 1;
    }
    fToolkit.setSubItem(static_cast<int>(position), statusSubItem, passed ? passedStatus : notPassed);
}

void TfrmTOVRAAPI::StartRecord(std::size_t position) {
    const TTovrAPIScenario& scenario = ScenarioList.items[position];
    fRunning = position;
    fDiagnosis = Diagnosis{};
    fDiagnosedCall.reset();
    fDiagnosisAnswered = false;
    fDiagnosis.title = std::to_string(scenario.scenario_id) + " " + scenario.scenario_name;
    fDiagnosis.action = actionCaption(scenario.req_action);
    if (fDiagnosis.action.empty()) {
        fDiagnosis.action = scenario.req_action;
    }
    if (fSettings.observer == nullptr) {
        return;
    }
    fSettings.observer->scenarioStarting(position, ScenarioList);
    fRecord.emplace();
    fRecord->position = position;
    // Most scenarios log about as much as the one before: room for a little more, so that the log seldom grows.
    fRecord->log.reserve(fLastRecordLog.bytes + fLastRecordLog.bytes / 8, fLastRecordLog.lines + 4);
    fRecordStart = std::chrono::steady_clock::now();
}

void TfrmTOVRAAPI::FinishRecord(ScenarioRecord::Verdict verdict, std::string error) {
    switch (verdict) {
    case ScenarioRecord::Verdict::Passed:
        fDiagnosis.verdict = Diagnosis::Verdict::Passed;
        break;
    case ScenarioRecord::Verdict::Failed:
        fDiagnosis.verdict = Diagnosis::Verdict::Failed;
        break;
    case ScenarioRecord::Verdict::Error:
        fDiagnosis.verdict = Diagnosis::Verdict::Error;
        fDiagnosis.error = error;
        break;
    }
    // One diagnosis for the row and the record alike; made only when one of them keeps it, or a row not passed
    // tells its reason: a console run passes thousands of scenarios whose diagnoses nobody reads.
    const bool passed = verdict == ScenarioRecord::Verdict::Passed;
    const bool rowKeeps = fSettings.keepDiagnoses && fRunning < fRows.size();
    const bool recordKeeps = fRecord && (!passed || fSettings.observer->keepsPassedDiagnoses());
    if (!passed || rowKeeps || recordKeeps) {
        CompleteDiagnosis();
    }
    const RowVerdict row = passed                                       ? RowVerdict::Passed
                           : verdict == ScenarioRecord::Verdict::Failed ? RowVerdict::Failed
                                                                        : RowVerdict::Error;
    // The reason is written only for a row not passed: a passing run builds no text nobody reads.
    SetRowVerdict(fRunning, row,
                  row == RowVerdict::Passed ? std::string() : diagnosisReason(fDiagnosis, Language::Russian));
    // A long answer's texts shortened, since it may be kept for every scenario.
    std::shared_ptr<const Diagnosis> diagnosis;
    if (rowKeeps || recordKeeps) {
        shortenAnswerTexts(fDiagnosis);
        diagnosis = std::make_shared<const Diagnosis>(std::move(fDiagnosis));
    }
    if (rowKeeps) {
        fRows[fRunning].diagnosis = diagnosis;
    }
    if (fRecord) {
        ScenarioRecord record = std::move(*fRecord);
        fRecord.reset();
        // The next record's room: as much as this one took, within a bound, so that one long answer does not make
        // every later record reserve as much.
        fLastRecordLog = {std::min(record.log.text().size(), 4 * maxEntryCharacters), record.log.size()};
        record.verdict = verdict;
        record.error = std::move(error);
        record.elapsed = std::chrono::steady_clock::now() - fRecordStart;
        if (recordKeeps) {
            record.diagnosis = std::move(diagnosis);
        }
        fSettings.observer->scenarioFinished(std::move(record));
    }
}

void TfrmTOVRAAPI::CompleteDiagnosis() {
    if (fDiagnosedCall) {
        fDiagnosis.request = wireFields(*fDiagnosedCall);
        fDiagnosis.signature = layOpenSignature(*fDiagnosedCall);
    }
    if (fDiagnosisAnswered) {
        fDiagnosis.exchange = diagnosedExchange(created(TovrApiRequester).LastExchange());
    }
}

void TfrmTOVRAAPI::SetRowVerdict(std::size_t position, RowVerdict verdict, std::string reason) {
    fToolkit.setRowVerdict(static_cast<int>(position), verdict, reason);
    if (position < fRows.size()) {
        fRows[position].verdict = verdict;
        fRows[position].reason = std::move(reason);
    }
}

const Diagnosis* TfrmTOVRAAPI::lastDiagnosis(std::size_t position) const {
    return position < fRows.size() ? fRows[position].diagnosis.get() : nullptr;
}

RowVerdict TfrmTOVRAAPI::rowVerdict(std::size_t position) const {
    return position < fRows.size() ? fRows[position].verdict : RowVerdict::NotRun;
}

void TfrmTOVRAAPI::ShowDiagnosis(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= fRows.size() || static_cast<std::size_t>(row) >= fListedRows) {
        return;
    }
    const TTovrAPIScenario& scenario = ScenarioList.items[static_cast<std::size_t>(row)];
    const RowState& state = fRows[static_cast<std::size_t>(row)];
    const std::string title = "Сценарий " + std::to_string(scenario.scenario_id) + " " + scenario.scenario_name;
    std::string text;
    if (state.verdict == RowVerdict::NotReached) {
        text = title + ": " + state.reason + "\n";
        if (state.diagnosis) {
            text += "\nПредыдущий запуск:\n";
        }
    }
    if (state.diagnosis) {
        text += diagnosisText(*state.diagnosis, Language::Russian);
    } else if (state.verdict != RowVerdict::NotReached) {
        text = title + ": не запускался\n";
    }
    fToolkit.showDiagnosis("Диагностика: сценарий " + std::to_string(scenario.scenario_id), text);
}

// ---------------------------------------------------------------------------------------------------------------
// Report
// ---------------------------------------------------------------------------------------------------------------

std::string TfrmTOVRAAPI::EncryptParam(const std::string& value, const std::string& number) {
    AddLog("Криптование параметра " + number);
    TRSAData data;
    data.DecryptedData = value;
    created(fRSAOpenSSL).PublickEncrypt(data);
    if (data.ErrorResult == 0) {
        AddLog("Успешно");
        return data.CryptedData;
    }
    AddLog(data.ErrorMessage);
    return {};
}

void TfrmTOVRAAPI::actReportExecute() {
    if (!everyScenarioPassed(ScenarioList)) {
        AddLog("Из " + std::to_string(ScenarioList.items.size()) + " сценариев выполнено " +
               std::to_string(passedScenarios(ScenarioList)) + ". Необходимо выполнить все сценарии!");
        return;
    }
    if (!CheckScenarioSign()) {
        return;
    }
    if (!CheckFields({TextBox::PrepareURL, TextBox::CompleteURL, TextBox::ServiceID, TextBox::MerchantUserId})) {
        return;
    }

    const std::string prepareUrl = fToolkit.text(TextBox::PrepareURL);
    const std::string completeUrl = fToolkit.text(TextBox::CompleteURL);
    const std::string serviceId = fToolkit.text(TextBox::ServiceID);
    const std::string merchantUserId = fToolkit.text(TextBox::MerchantUserId);

    TTovraAPIRegisterMerchant report;
    report.url_prepare = EncryptParam(prepareUrl, "1");
    report.url_complete = EncryptParam(completeUrl, "2");
    report.service_id = EncryptParam(serviceId, "3");
    report.merchant_user_id = EncryptParam(merchantUserId, "4");
    report.sign = EncryptParam(TTovraRequester::md5(merchantUserId + serviceId + completeUrl + prepareUrl), "5");
    report.url_reg = ScenarioList.url_reg;

    const TTovraJsonRegisterAnswer answer = created(TovrApiRequester).RegisterMerchant(report);
    fRegisterMessage = answer.register_message;
    AddLog("Статус регистрации отчета:" + answer.register_message);
    if (answer.register_status == "0") {
        fToolkit.showInformation("Регистрация завершена!",
                                 "Ваши данные зарегистрированы! Благодарим за отлично проделанную работу! :)");
    }
    fRegistered = answer.register_status == "0";
}

} // namespace tovra

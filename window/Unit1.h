#pragma once

#include "client/LocalTime.h"
#include "client/uJSONRequester.h"
#include "crypto/RSAOpenSSL.h"
#include "window/Toolkit.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tovra {

// Everything the window takes from outside. The defaults are what the program runs with.
struct WindowSettings {
    // The running program's file; empty to ask the system (/proc/self/exe). Its folder holds "public.pem" and
    // its version information is shown in the status bar.
    std::filesystem::path programPath;
    // The public key file; empty for "public.pem" in the program's folder.
    std::filesystem::path publicKeyPath;
    RequesterSettings requester;
    Clock clock = systemClock();
};

// The tester window's whole behaviour: settings, scenario chooser and list, activity log and the three actions.
// It reaches its controls only through the Toolkit.
class TfrmTOVRAAPI {
public:
    enum class Action { LoadScenario, GoTest, Report };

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

    // The three actions' handlers. They may throw; invoke() is the way in for a user's press.
    void actLoadScenarioExecute();
    void actGoTestExecute();
    void actReportExecute();

    // Appends "yyyy.mm.dd hh:mm:ss|" and the text to the activity log.
    void AddLog(std::string_view text);
    // True when the box is not empty; otherwise logs "Укажите " and the box's prompt and gives false.
    bool CheckField(TextBox box);

    // Read-only views for the front end and the tests.
    const TTovraScenarioList& scenarioList() const { return ScenarioList; }
    std::uint8_t scenarioError() const { return scenario_error; }
    bool registered() const { return fRegistered; }

private:
    void InitScenarioColumns();
    void FillScenarioList();
    bool CheckScenarioSign();
    void CompareValue(std::string_view name, bool matched);
    // CheckField on every box in the order given; true when all are filled.
    bool CheckFields(std::initializer_list<TextBox> boxes);
    // One log line "name=value" for each pair, in the order given.
    void LogValues(std::initializer_list<std::pair<std::string_view, std::string_view>> values);
    std::string EncryptParam(const std::string& value, const std::string& number);

    Toolkit& fToolkit;
    WindowSettings fSettings;

    std::unique_ptr<TTovraRequester> TovrApiRequester;
    TTovraScenarioList ScenarioList;
    std::uint8_t scenario_error = 0;
    std::unique_ptr<TRSAOpenSSL> fRSAOpenSSL;
    bool fRegistered = false;
    // Rows the scenario list holds for ScenarioList: after a failed or malformed reload the list is empty while
    // the chooser (and, for a malformed one, ScenarioList) still describe the earlier catalogue.
    std::size_t fListedRows = 0;
};

// Reads the version information embedded in a program file of this project. Leaves the four outputs as they are
// when the file carries none or cannot be read.
void GetFileVersion(const std::filesystem::path& file, int& major, int& minor, int& release, int& build);

} // namespace tovra

// Placeholder until the window's logic lands.
#include "window/Unit1.h"

namespace tovra {

TfrmTOVRAAPI::TfrmTOVRAAPI(Toolkit& toolkit, WindowSettings settings)
    : fToolkit(toolkit), fSettings(std::move(settings)) {}
TfrmTOVRAAPI::~TfrmTOVRAAPI() = default;
void TfrmTOVRAAPI::FormCreate() {}
bool TfrmTOVRAAPI::FormCloseQuery() { return true; }
void TfrmTOVRAAPI::invoke(Action) {}
void TfrmTOVRAAPI::actLoadScenarioExecute() {}
void TfrmTOVRAAPI::actGoTestExecute() {}
void TfrmTOVRAAPI::actReportExecute() {}
void TfrmTOVRAAPI::AddLog(std::string_view) {}
bool TfrmTOVRAAPI::CheckField(TextBox) { return false; }
void GetFileVersion(const std::filesystem::path&, int&, int&, int&, int&) {}

} // namespace tovra

#include "tests/support/FakeToolkit.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tovra::test {

void FakeToolkit::fillSettings(const std::string& prepareUrl, const std::string& completeUrl,
                               const std::string& serviceId, const std::string& merchantUserId,
                               const std::string& secretKey, const std::string& merchantTransId) {
    boxes[TextBox::PrepareURL] = prepareUrl;
    boxes[TextBox::CompleteURL] = completeUrl;
    boxes[TextBox::ServiceID] = serviceId;
    boxes[TextBox::MerchantUserId] = merchantUserId;
    boxes[TextBox::SecretKey] = secretKey;
    boxes[TextBox::MerchantTransId] = merchantTransId;
}

std::vector<std::string> FakeToolkit::logTexts(std::size_t from) const {
    // "yyyy.mm.dd hh:mm:ss|" is twenty characters.
    constexpr std::size_t stampLength = 20;
    std::vector<std::string> texts;
    for (std::size_t i = from; i < log.size(); ++i) {
        const std::string& line = log[i];
        if (line.size() < stampLength || line[stampLength - 1] != '|') {
            ADD_FAILURE() << "Log entry without a time stamp: " << line;
            texts.push_back(line);
            continue;
        }
        texts.push_back(line.substr(stampLength));
    }
    return texts;
}

std::vector<std::string> FakeToolkit::statuses() const {
    std::vector<std::string> result;
    for (const Row& row : rows) {
        result.push_back(row.subItems.empty() ? std::string() : row.subItems.front());
    }
    return result;
}

std::string FakeToolkit::text(TextBox box) const {
    const auto found = boxes.find(box);
    return found == boxes.end() ? std::string() : found->second;
}

void FakeToolkit::setText(TextBox box, const std::string& text) {
    calls.push_back("setText");
    boxes[box] = text;
}

void FakeToolkit::clearChooser() {
    calls.push_back("clearChooser");
    chooserEntries.clear();
    chooser.reset();
}

void FakeToolkit::addChooserEntry(const std::string& entry) {
    calls.push_back("addChooserEntry");
    chooserEntries.push_back(entry);
}

void FakeToolkit::setChooserEntries(const std::vector<std::string>& entries) {
    calls.push_back("clearChooser");
    calls.push_back("setChooserEntries");
    chooserEntries = entries;
    chooser.reset();
}

std::optional<int> FakeToolkit::chooserIndex() const {
    return chooser;
}

void FakeToolkit::setChooserIndex(int index) {
    calls.push_back("setChooserIndex");
    if (index < 0 || static_cast<std::size_t>(index) >= chooserEntries.size()) {
        throw std::out_of_range("The chooser has no entry " + std::to_string(index));
    }
    chooser = index;
}

void FakeToolkit::focusChooser() {
    calls.push_back("focusChooser");
    ++chooserFocusCount;
}

void FakeToolkit::clearList() {
    calls.push_back("clearList");
    rows.clear();
    columns.clear();
    selectedRow.reset();
}

void FakeToolkit::addColumn(const std::string& title, int width) {
    calls.push_back("addColumn");
    columns.push_back({title, width});
}

void FakeToolkit::addRow(const std::string& caption, const std::vector<std::string>& subItems) {
    calls.push_back("addRow");
    rows.push_back({caption, subItems});
}

void FakeToolkit::addRows(const std::vector<ListRow>& added) {
    calls.push_back("addRows");
    for (const ListRow& row : added) {
        rows.push_back({row.caption, row.subItems});
    }
}

int FakeToolkit::subItemCount(int row) const {
    const int count = static_cast<int>(rowAt(rows, row).subItems.size());
    return reportedSubItemCount.value_or(count);
}

void FakeToolkit::selectRow(int row) {
    calls.push_back("selectRow");
    rowAt(rows, row);
    selectedRow = row;
}

void FakeToolkit::setSubItem(int row, int subItem, const std::string& text) {
    calls.push_back("setSubItem");
    std::vector<std::string>& items = rowAt(rows, row).subItems;
    if (subItem < 0 || static_cast<std::size_t>(subItem) >= items.size()) {
        throw std::out_of_range("Row " + std::to_string(row) + " has no sub-item " + std::to_string(subItem));
    }
    items[static_cast<std::size_t>(subItem)] = text;
}

int FakeToolkit::textHeight(const std::string& fontFace, const std::string&) {
    calls.push_back("textHeight");
    measuredFonts.push_back(fontFace);
    return height;
}

void FakeToolkit::appendLog(std::string_view line) {
    log.emplace_back(line);
}

void FakeToolkit::setStatusText(const std::string& text) {
    calls.push_back("setStatusText");
    status = text;
}

void FakeToolkit::setStatusNote(const std::string& text) {
    calls.push_back("setStatusNote");
    statusNote = text;
}

bool FakeToolkit::askYesNo(const std::string& caption, const std::string& text) {
    calls.push_back("askYesNo");
    questions.push_back({caption, text});
    if (answers.empty()) {
        ADD_FAILURE() << "Unexpected question: " << caption << " / " << text;
        return false;
    }
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<std::string> FakeToolkit::askSavePath(const std::string& caption, const std::string& suggestedName,
                                                    const std::string& filter) {
    calls.push_back("askSavePath");
    saveQuestions.push_back({caption, suggestedName});
    saveFilters.push_back(filter);
    if (savePaths.empty()) {
        ADD_FAILURE() << "Unexpected save dialog: " << caption << " / " << suggestedName;
        return std::nullopt;
    }
    std::optional<std::string> path = std::move(savePaths.front());
    savePaths.pop_front();
    return path;
}

void FakeToolkit::showInformation(const std::string& caption, const std::string& text) {
    calls.push_back("showInformation");
    notices.push_back({caption, text});
}

void FakeToolkit::showError(const std::string& text) {
    calls.push_back("showError");
    errors.push_back(text);
}

void FakeToolkit::showProbeResults(const std::vector<ProbeResult>& results) {
    calls.push_back("showProbeResults");
    probeResults.push_back(results);
}

void FakeToolkit::showDiagnosis(const std::string& caption, const std::string& text) {
    calls.push_back("showDiagnosis");
    diagnoses.push_back({caption, text});
}

void FakeToolkit::setRowVerdict(int row, RowVerdict verdict, const std::string& reason) {
    calls.push_back("setRowVerdict");
    rowAt(rows, row); // a row that does not exist is a fault
    verdicts[row] = {verdict, reason};
}

std::vector<RowVerdict> FakeToolkit::rowVerdicts() const {
    std::vector<RowVerdict> result(rows.size(), RowVerdict::NotRun);
    for (const auto& [row, verdict] : verdicts) {
        result.at(static_cast<std::size_t>(row)) = verdict.verdict;
    }
    return result;
}

void FakeToolkit::keepAlive() {
    ++keepAliveCount;
}

} // namespace tovra::test

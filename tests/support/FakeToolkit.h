#pragma once

#include "window/Toolkit.h"

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovra::test {

// A toolkit without a screen: it keeps what the window puts into its controls, lets the test fill the boxes and
// move the chooser, answers questions from a script and records every message box. Out-of-range rows and
// sub-items fail loudly (std::out_of_range), as addressing a control that does not exist is a fault.
class FakeToolkit : public Toolkit {
public:
    struct Column {
        std::string title;
        int width = 0;
        bool operator==(const Column&) const = default;
    };
    struct Row {
        std::string caption;
        std::vector<std::string> subItems;
        bool operator==(const Row&) const = default;
    };
    struct Message {
        std::string caption;
        std::string text;
        bool operator==(const Message&) const = default;
    };

    // --- The test's side -------------------------------------------------------------------------------------
    // Box texts, as the user typed them (and as the window writes edConfirmId).
    std::map<TextBox, std::string> boxes;
    // Chooser entries and position; std::nullopt stands for nothing chosen or a typed text that is no entry.
    std::vector<std::string> chooserEntries;
    std::optional<int> chooser;
    int chooserFocusCount = 0;
    // The scenario list.
    std::vector<Column> columns;
    std::vector<Row> rows;
    std::optional<int> selectedRow;
    // When set, what subItemCount reports for every row, to play a list that lost a cell.
    std::optional<int> reportedSubItemCount;
    // Font faces measured and the height every measurement gives.
    std::vector<std::string> measuredFonts;
    int height = 13;
    // The activity log, one entry per appendLog, and the status bar.
    std::vector<std::string> log;
    std::string status;
    std::string statusNote; // the note beside the status bar's text
    // Scripted answers for askYesNo, taken from the front; a question with none left fails the test.
    std::deque<bool> answers;
    std::vector<Message> questions;
    std::vector<Message> notices;
    std::vector<std::string> errors;
    // The verdict and reason each row was last given, by row; rows never given one read NotRun.
    struct Verdict {
        RowVerdict verdict = RowVerdict::NotRun;
        std::string reason;
        bool operator==(const Verdict&) const = default;
    };
    std::map<int, Verdict> verdicts;
    // Every diagnosis shown, in order.
    std::vector<Message> diagnoses;
    int keepAliveCount = 0;
    // Scripted answers for askSavePath, taken from the front (none for a cancelled dialog); a question with none
    // left fails the test. Each question asked, its caption and suggested name, and its filter.
    std::deque<std::optional<std::string>> savePaths;
    std::vector<Message> saveQuestions;
    std::vector<std::string> saveFilters;
    // What showProbeResults was given, one entry a call.
    std::vector<std::vector<ProbeResult>> probeResults;
    // Every operation by name, in order ("clearChooser", "addRow", ...), for tests of what is left untouched.
    std::vector<std::string> calls;

    // Fills the six settings boxes the test run and the report need.
    void fillSettings(const std::string& prepareUrl, const std::string& completeUrl, const std::string& serviceId,
                      const std::string& merchantUserId, const std::string& secretKey,
                      const std::string& merchantTransId);
    // The log entries from index `from` on, each without its time stamp and "|" (checked to be there).
    std::vector<std::string> logTexts(std::size_t from = 0) const;
    // The status sub-item (the first) of every row.
    std::vector<std::string> statuses() const;
    // The verdict of every row, NotRun for those never given one.
    std::vector<RowVerdict> rowVerdicts() const;

    // --- Toolkit ---------------------------------------------------------------------------------------------
    std::string text(TextBox box) const override;
    void setText(TextBox box, const std::string& text) override;

    void clearChooser() override;
    void addChooserEntry(const std::string& entry) override;
    // Recorded as "clearChooser" followed by "setChooserEntries": it clears the chooser as surely as clearChooser.
    void setChooserEntries(const std::vector<std::string>& entries) override;
    std::optional<int> chooserIndex() const override;
    void setChooserIndex(int index) override;
    void focusChooser() override;

    void clearList() override;
    void addColumn(const std::string& title, int width) override;
    void addRow(const std::string& caption, const std::vector<std::string>& subItems) override;
    void addRows(const std::vector<ListRow>& rows) override;
    int subItemCount(int row) const override;
    void selectRow(int row) override;
    void setSubItem(int row, int subItem, const std::string& text) override;
    void setRowVerdict(int row, RowVerdict verdict, const std::string& reason) override;

    int textHeight(const std::string& fontFace, const std::string& text) override;

    void appendLog(std::string_view line) override;
    void setStatusText(const std::string& text) override;
    void setStatusNote(const std::string& text) override;

    bool askYesNo(const std::string& caption, const std::string& text) override;
    void showInformation(const std::string& caption, const std::string& text) override;
    void showError(const std::string& text) override;
    void showDiagnosis(const std::string& caption, const std::string& text) override;
    std::optional<std::string> askSavePath(const std::string& caption, const std::string& suggestedName,
                                           const std::string& filter) override;

    void showProbeResults(const std::vector<ProbeResult>& results) override;

    void keepAlive() override;
};

} // namespace tovra::test

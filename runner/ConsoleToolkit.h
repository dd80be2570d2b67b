#pragma once

#include "window/Toolkit.h"

#include <array>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace tovra::runner {

// The window's toolkit for a console: the boxes, the chooser and the list live in memory, each activity-log line
// goes to `out` as it is written (unless quiet), printable() and shortened as the window's log view shows it, and
// the error box goes to `err`. Questions are answered No: a console run asks nothing.
class ConsoleToolkit : public Toolkit {
public:
    ConsoleToolkit(std::ostream& out, std::ostream& err, bool quiet);

    std::string text(TextBox box) const override;
    void setText(TextBox box, const std::string& text) override;

    void clearChooser() override;
    void addChooserEntry(const std::string& entry) override;
    std::optional<int> chooserIndex() const override;
    void setChooserIndex(int index) override;
    void focusChooser() override {}

    void clearList() override;
    void addColumn(const std::string& title, int width) override;
    void addRow(const std::string& caption, const std::vector<std::string>& subItems) override;
    int subItemCount(int row) const override;
    void selectRow(int row) override;
    void setSubItem(int row, int subItem, const std::string& text) override;

    int textHeight(const std::string& fontFace, const std::string& text) override;

    void appendLog(std::string_view line) override;
    void setStatusText(const std::string& text) override;

    bool askYesNo(const std::string& caption, const std::string& text) override;
    void showInformation(const std::string& caption, const std::string& text) override;
    void showError(const std::string& text) override;
    // A console run saves its files from its options, so it asks for no path.
    std::optional<std::string> askSavePath(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }

    void keepAlive() override {}

    // The status sub-item of a row, as the window last wrote it.
    const std::string& status(int row) const;

private:
    std::ostream& fOut;
    std::ostream& fErr;
    bool fQuiet;
    std::array<std::string, 7> fBoxes;
    std::size_t fChooserEntries = 0;
    std::optional<int> fChooser;
    // What the console keeps of a row: how many sub-items it has, and the status the window last wrote. The other
    // texts are shown nowhere.
    struct Row {
        std::size_t subItems = 0;
        std::string status;
    };
    std::vector<Row> fRows;
    std::string fPrintable; // a log line changed by printable()
};

} // namespace tovra::runner

#include "runner/ConsoleToolkit.h"

#include "report/ReportText.h"

#include <ostream>
#include <stdexcept>

namespace tovra::runner {
namespace {

using report::printable;

} // namespace

ConsoleToolkit::ConsoleToolkit(std::ostream& out, std::ostream& err, bool quiet)
    : fOut(out), fErr(err), fQuiet(quiet) {}

std::string ConsoleToolkit::text(TextBox box) const {
    return fBoxes.at(static_cast<std::size_t>(box));
}

void ConsoleToolkit::setText(TextBox box, const std::string& text) {
    fBoxes.at(static_cast<std::size_t>(box)) = text;
}

void ConsoleToolkit::clearChooser() {
    fChooserEntries = 0;
    fChooser.reset();
}

void ConsoleToolkit::addChooserEntry(const std::string&) {
    ++fChooserEntries;
}

std::optional<int> ConsoleToolkit::chooserIndex() const {
    return fChooser;
}

void ConsoleToolkit::setChooserIndex(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < fChooserEntries) {
        fChooser = index;
    } else {
        fChooser.reset();
    }
}

void ConsoleToolkit::clearList() {
    fRows.clear();
}

void ConsoleToolkit::addColumn(const std::string&, int) {}

void ConsoleToolkit::addRow(const std::string&, const std::vector<std::string>& subItems) {
    fRows.push_back({subItems.size(), subItems.empty() ? std::string() : subItems.front()});
}

int ConsoleToolkit::subItemCount(int row) const {
    return static_cast<int>(rowAt(fRows, row).subItems);
}

void ConsoleToolkit::selectRow(int row) {
    rowAt(fRows, row);
}

void ConsoleToolkit::setSubItem(int row, int subItem, const std::string& text) {
    Row& kept = rowAt(fRows, row);
    if (subItem < 0 || static_cast<std::size_t>(subItem) >= kept.subItems) {
        throw std::out_of_range("The scenario list's row " + std::to_string(row) + " has no sub-item " +
                                std::to_string(subItem));
    }
    if (subItem == 0) {
        kept.status = text;
    }
}

const std::string& ConsoleToolkit::status(int row) const {
    const Row& kept = rowAt(fRows, row);
    if (kept.subItems == 0) {
        throw std::out_of_range("The scenario list's row " + std::to_string(row) + " has no status");
    }
    return kept.status;
}

// The console has no fonts; the columns' widths matter to nobody.
int ConsoleToolkit::textHeight(const std::string&, const std::string&) {
    return 13;
}

void ConsoleToolkit::appendLog(std::string_view line) {
    if (!fQuiet) {
        // Flushed line by line, so that a CI log shows a slow merchant's run as it happens.
        // A merchant's whole answer is shortened as the window's log view shows it; the request log keeps it whole.
        if (line.size() > report::maxEntryCharacters) {
            fOut << printable(report::shortenedEntry(line)) << std::endl;
        } else {
            fOut << printable(line, fPrintable) << std::endl;
        }
    }
}

void ConsoleToolkit::setStatusText(const std::string&) {}

bool ConsoleToolkit::askYesNo(const std::string&, const std::string&) {
    return false;
}

void ConsoleToolkit::showInformation(const std::string& caption, const std::string& text) {
    if (!fQuiet) {
        fOut << printable(caption) << " " << printable(text) << std::endl;
    }
}

void ConsoleToolkit::showError(const std::string& text) {
    fErr << "tovra-run: " << printable(text) << std::endl;
}

} // namespace tovra::runner

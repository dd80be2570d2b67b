#include "window/LogLines.h"

namespace tovra {

LogLines::LogLines(std::initializer_list<std::string_view> lines) {
    fEnds.reserve(lines.size());
    for (const std::string_view line : lines) {
        push_back(line);
    }
}

void LogLines::push_back(std::string_view line) {
    fText.append(line);
    fEnds.push_back(fText.size());
    fText += '\n';
}

std::string_view LogLines::appendLine(std::initializer_list<std::string_view> head,
                                      std::initializer_list<std::string_view> tail) {
    const std::size_t start = fText.size();
    for (const std::string_view piece : head) {
        fText.append(piece);
    }
    for (const std::string_view piece : tail) {
        fText.append(piece);
    }
    fEnds.push_back(fText.size());
    fText += '\n';
    return std::string_view(fText).substr(start, fEnds.back() - start);
}

void LogLines::reserve(std::size_t bytes, std::size_t lines) {
    fText.reserve(bytes);
    fEnds.reserve(lines);
}

void LogLines::clear() {
    fText.clear();
    fEnds.clear();
}

void LogLines::trim() {
    if (fText.capacity() - fText.size() > fText.capacity() / 4) {
        fText.shrink_to_fit();
    }
    if (fEnds.capacity() - fEnds.size() > fEnds.capacity() / 4) {
        fEnds.shrink_to_fit();
    }
}

std::string_view LogLines::operator[](std::size_t index) const {
    const std::size_t start = startOf(index);
    return std::string_view(fText).substr(start, fEnds[index] - start);
}

std::string_view LogLines::linesFrom(std::size_t first, std::size_t maxBytes, std::size_t& next) const {
    next = first;
    if (first >= size()) {
        return {};
    }
    const std::size_t start = startOf(first);
    do {
        ++next;
    } while (next < size() && fEnds[next] + 1 - start <= maxBytes);
    return std::string_view(fText).substr(start, fEnds[next - 1] + 1 - start);
}

} // namespace tovra

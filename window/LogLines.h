#pragma once

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// The lines of one scenario's activity log, kept in one text. A run logs some thirty lines a scenario and the
// reports keep every scenario's: a string of its own for each line cost more to make, keep and free than the
// text itself, and writing them out one by one more than writing the text whole.
//
// A line may hold line feeds of its own (a merchant's answer, as logged); where each line ends is kept beside
// the text, so the lines come back as they were given.
class LogLines {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        std::string_view operator*() const { return fLines->operator[](fIndex); }
        std::string_view operator[](difference_type offset) const { return *(*this + offset); }
        const_iterator& operator++() {
            ++fIndex;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++fIndex;
            return before;
        }
        const_iterator& operator--() {
            --fIndex;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator before = *this;
            --fIndex;
            return before;
        }
        const_iterator& operator+=(difference_type offset) {
            fIndex = static_cast<std::size_t>(static_cast<difference_type>(fIndex) + offset);
            return *this;
        }
        const_iterator& operator-=(difference_type offset) { return *this += -offset; }
        friend const_iterator operator+(const_iterator at, difference_type offset) { return at += offset; }
        friend const_iterator operator+(difference_type offset, const_iterator at) { return at += offset; }
        friend const_iterator operator-(const_iterator at, difference_type offset) { return at -= offset; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.fIndex) - static_cast<difference_type>(b.fIndex);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.fIndex == b.fIndex; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.fIndex <=> b.fIndex; }

    private:
        friend class LogLines;
        const_iterator(const LogLines* lines, std::size_t index) : fLines(lines), fIndex(index) {}

        const LogLines* fLines = nullptr;
        std::size_t fIndex = 0;
    };
    using value_type = std::string_view;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = std::string_view;
    using const_reference = std::string_view;
    using iterator = const_iterator;

    LogLines() = default;
    LogLines(std::initializer_list<std::string_view> lines);
    template <std::ranges::input_range Lines>
    requires std::convertible_to<std::ranges::range_reference_t<const Lines>, std::string_view>
    explicit LogLines(const Lines& lines) {
        for (const std::string_view line : lines) {
            push_back(line);
        }
    }

    void push_back(std::string_view line);
    // Appends one line made of the pieces of head and then those of tail, and gives it: a line is made where it is
    // kept, without a string of its own. The view holds until the next line is appended.
    std::string_view appendLine(std::initializer_list<std::string_view> head,
                                std::initializer_list<std::string_view> tail);
    // Makes room for lines of about bytes in all, so that a log about as long as the last one grows only once.
    void reserve(std::size_t bytes, std::size_t lines);
    void clear();
    // Gives back the room that appending left over when it is more than a quarter of the whole: for a log that is
    // kept once its scenario has run. A log grown once to about its size stays where it is, copied for nothing.
    void trim();

    std::size_t size() const { return fEnds.size(); }
    bool empty() const { return fEnds.empty(); }
    std::string_view operator[](std::size_t index) const;
    std::string_view front() const { return (*this)[0]; }
    std::string_view back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Every line, each followed by a line feed: the lines as a report writes them.
    std::string_view text() const { return fText; }
    // The lines from first on, each followed by its line feed, that fit in about maxBytes: at least one, and never
    // part of one. Gives where they end too (the index after the last), so that a writer can go through a long log
    // in pieces of a bounded size.
    std::string_view linesFrom(std::size_t first, std::size_t maxBytes, std::size_t& next) const;

    friend bool operator==(const LogLines& a, const LogLines& b) { return a.fEnds == b.fEnds && a.fText == b.fText; }

private:
    std::size_t startOf(std::size_t index) const { return index == 0 ? 0 : fEnds[index - 1] + 1; }

    std::string fText;              // each line followed by '\n'
    std::vector<std::size_t> fEnds; // where each line's own '\n' is in fText
};

} // namespace tovra

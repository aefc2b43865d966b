/*
 * Merges two edits of one text line by line against their common base, and keeps both texts when
 * they cannot be merged. merge_lines takes the quick answers when a side left the base unchanged;
 * otherwise hunks_of turns each side into hunks. If no hunk of one side collides with one of the
 * other, the hunks are spliced into the base in order. merge_text tries this first and falls back
 * to keep_both.
 */
#include "sync/text_merge.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace lumenvine::sync {

namespace {

// Beyond this many line pairs the texts are kept both rather than compared.
constexpr std::size_t max_compared_pairs = 4'000'000;

// Drops one '\r' before each '\n', so CRLF and LF texts compare equal. A trailing newline leaves a
// last empty line: "a\nb\n" gives a, b, "" and joins back unchanged.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// One side's change: base lines [from, to) replaced by `lines`.
struct Hunk {
    std::size_t from = 0;
    std::size_t to = 0;
    std::vector<std::string_view> lines;
};

// The side's changes against the base, by a longest common subsequence of lines.
std::optional<std::vector<Hunk>> hunks_of(const std::vector<std::string_view>& base,
                                          const std::vector<std::string_view>& side) {
    const std::size_t n = base.size();
    const std::size_t m = side.size();
    // The table needs (n+1)(m+1) cells. Two 2,000-line texts need 4,004,001, just past the cap, so
    // the caller keeps both.
    if ((n + 1) * (m + 1) > max_compared_pairs) {
        return std::nullopt;
    }
    // common[i][j]: the longest common run of base[i..] and side[j..].
    std::vector<std::size_t> common((n + 1) * (m + 1), 0);
    const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& {
        return common[i * (m + 1) + j];
    };
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            at(i, j) =
                base[i] == side[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    std::vector<Hunk> hunks;
    std::size_t i = 0;
    std::size_t j = 0;
    std::optional<Hunk> open;
    const auto close = [&] {
        if (open) {
            open->to = i;
            hunks.push_back(std::move(*open));
            open.reset();
        }
    };
    // On unequal lines, a side line is taken as inserted when that keeps the common run as long as
    // dropping the base line would. Example: base a,b,c against a,x,c gives one hunk from 1 to 2
    // holding x.
    while (i < n || j < m) {
        if (i < n && j < m && base[i] == side[j]) {
            close();
            ++i;
            ++j;
            continue;
        }
        if (!open) {
            open = Hunk{i, i, {}};
        }
        if (j < m && (i == n || at(i, j + 1) >= at(i + 1, j))) {
            open->lines.push_back(side[j++]);
        } else {
            ++i;
        }
    }
    close();
    return hunks;
}

// Two changes whose order in the result cannot be told: they overlap, begin at one place, or
// one inserts where the other ends. Changes of neighbouring lines are not in each other's way.
bool collide(const Hunk& a, const Hunk& b) {
    const bool overlap = a.from < b.to && b.from < a.to;
    const bool inserts_at_end =
        (a.from == a.to && a.from == b.to) || (b.from == b.to && b.from == a.to);
    // Example: replacing [1,2) collides with an insertion at 2, but not with replacing [2,3).
    return overlap || a.from == b.from || inserts_at_end;
}

std::string join(const std::vector<std::string_view>& lines, std::string_view eol) {
    std::string out;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k > 0) {
            out.append(eol);
        }
        out.append(lines[k]);
    }
    return out;
}

}  // namespace

std::optional<std::string> merge_lines(std::string_view base, std::string_view ours,
                                       std::string_view theirs) {
    // Line endings follow ours: a single CRLF in it makes the whole result CRLF.
    const std::string_view eol = ours.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    const auto base_lines = split_lines(base);
    const auto our_lines = split_lines(ours);
    const auto their_lines = split_lines(theirs);
    if (their_lines == base_lines || their_lines == our_lines) {
        return join(our_lines, eol);
    }
    if (our_lines == base_lines) {
        return join(their_lines, eol);
    }
    const auto our_hunks = hunks_of(base_lines, our_lines);
    const auto their_hunks = hunks_of(base_lines, their_lines);
    if (!our_hunks || !their_hunks) {
        return std::nullopt;
    }
    for (const Hunk& a : *our_hunks) {
        for (const Hunk& b : *their_hunks) {
            if (collide(a, b)) {
                return std::nullopt;
            }
        }
    }
    std::vector<const Hunk*> all;
    for (const Hunk& h : *our_hunks) {
        all.push_back(&h);
    }
    for (const Hunk& h : *their_hunks) {
        all.push_back(&h);
    }
    // Same-side hunks are split by a matched line, and cross-side hunks with one start would
    // collide. So the starts are distinct, and each hunk begins at or after the previous one's
    // end.
    std::ranges::sort(all, [](const Hunk* a, const Hunk* b) { return a->from < b->from; });
    std::vector<std::string_view> merged;
    std::size_t next = 0;
    for (const Hunk* hunk : all) {
        // Example: base a,b,c,d, with ours changing b to B and theirs changing d to D, gives
        // a,B,c,D.
        merged.insert(merged.end(), base_lines.begin() + static_cast<std::ptrdiff_t>(next),
                      base_lines.begin() + static_cast<std::ptrdiff_t>(hunk->from));
        merged.insert(merged.end(), hunk->lines.begin(), hunk->lines.end());
        next = hunk->to;
    }
    merged.insert(merged.end(), base_lines.begin() + static_cast<std::ptrdiff_t>(next),
                  base_lines.end());
    return join(merged, eol);
}

std::string other_version_line(std::string_view language, std::string_view device) {
    if (language == "en") {
        return "—— Version from another device (" + std::string(device) + ") ——";
    }
    return "—— 另一台设备（" + std::string(device) + "）的版本 ——";
}

// Example: later "x", earlier "y" and separator L give "x\nL\ny".
std::string keep_both(std::string_view later, std::string_view earlier, std::string_view line) {
    const std::string_view eol = later.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    std::string out(later);
    if (!out.empty() && out.back() != '\n') {
        out.append(eol);
    }
    out.append(line).append(eol).append(earlier);
    return out;
}

std::string merge_text(std::string_view base, std::string_view later, std::string_view earlier,
                       std::string_view line) {
    // The later text plays ours, so its line endings win, and it is returned as is when the
    // earlier text left the base unchanged.
    if (auto merged = merge_lines(base, later, earlier)) {
        return std::move(*merged);
    }
    return keep_both(later, earlier, line);
}

}  // namespace lumenvine::sync

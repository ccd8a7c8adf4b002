// The entries of a setting the engineer writes, in a file under
// /etc/quillon/ or in an environment variable: one entry a line (or a piece
// between separators), blanks around it ignored, blank lines and lines
// starting with '#' skipped.
#pragma once

#include <string>
#include <vector>

namespace quillon_linux {

// `text` without the blanks (and line ends) around it.
inline std::string trimmedSetting(const std::string &text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

struct SettingEntry {
    std::string text;
    int number = 0; // which piece it is, from 1: its line when split at line ends
};

// `text` split at any of `separators`, each piece trimmed, the blank ones and
// the comments left out.
inline std::vector<SettingEntry> settingEntries(const std::string &text, const char *separators) {
    std::vector<SettingEntry> entries;
    std::size_t start = 0;
    int number = 0;
    while (start <= text.size()) {
        auto end = text.find_first_of(separators, start);
        if (end == std::string::npos) {
            end = text.size();
        }
        ++number;
        std::string entry = trimmedSetting(text.substr(start, end - start));
        if (!entry.empty() && entry.front() != '#') {
            entries.push_back(SettingEntry{std::move(entry), number});
        }
        start = end + 1;
    }
    return entries;
}

} // namespace quillon_linux

#include "lesson.h"

#include "process.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

extern char** environ;

namespace web {

namespace fs = std::filesystem;

std::string fileContents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string inlineText(const std::string& markdown)
{
    static const std::regex link(R"(!?\[([^\]]*)\]\([^)]*\))");
    std::string text = std::regex_replace(markdown, link, "$1");
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size() &&
            std::ispunct(static_cast<unsigned char>(text[i + 1]))) {
            out += text[++i];
        } else if (c == '`' || c == '*') {
            continue;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ') {
                out += ' ';
            }
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

namespace {

// The cells of a table's row: between its pipes, but an escaped one.
std::vector<std::string> cells(const std::string& line)
{
    std::vector<std::string> out;
    std::string cell;
    for (size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
            cell += line[++i];
        } else if (line[i] == '|') {
            out.push_back(cell);
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    for (std::string& c : out) {
        c = std::regex_replace(c, std::regex("^\\s+|\\s+$"), "");
    }
    return out;
}

}  // namespace

Lesson readLesson()
{
    Lesson lesson;
    std::istringstream in(fileContents(LESSON_MD));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    static const std::regex heading(R"(^(#{1,6})\s+(.*?)\s*#*\s*$)");
    static const std::regex separator(R"(^\|(\s*:?-+:?\s*\|)+\s*$)");
    std::string paragraph;
    auto endParagraph = [&] {
        if (!paragraph.empty() && !lesson.sections.empty()) {
            lesson.sections.back().paragraphs.push_back(paragraph);
        }
        paragraph.clear();
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::smatch m;
        if (line.rfind("```", 0) == 0) {
            endParagraph();
            Code code;
            while (++i < lines.size() && lines[i].rfind("```", 0) != 0) {
                code.text += lines[i] + "\n";
            }
            if (!lesson.sections.empty()) {
                code.after = lesson.sections.back().paragraphs.size();
                lesson.sections.back().code.push_back(code);
            }
        } else if (std::regex_match(line, m, heading)) {
            endParagraph();
            lesson.sections.push_back({m[2], static_cast<int>(m[1].length()), {}, {}});
        } else if (line.rfind('|', 0) == 0 && i + 1 < lines.size() &&
                   std::regex_match(lines[i + 1], separator)) {
            endParagraph();
            Table table{cells(line), {}};
            for (i += 2; i < lines.size() && lines[i].rfind('|', 0) == 0; ++i) {
                table.rows.push_back(cells(lines[i]));
            }
            --i;
            lesson.tables.push_back(table);
        } else if (line.find_first_not_of(" \t") == std::string::npos || line.rfind("- ", 0) == 0 ||
                   std::regex_search(line, std::regex(R"(^\d+\. )"))) {
            // A blank line or a list item ends a paragraph (lists are not paragraphs here).
            endParagraph();
            if (line.find_first_not_of(" \t") != std::string::npos) {
                while (i + 1 < lines.size() && lines[i + 1].rfind("  ", 0) == 0) {
                    ++i;
                }
            }
        } else {
            paragraph += (paragraph.empty() ? "" : "\n") + line;
        }
    }
    endParagraph();
    return lesson;
}

std::vector<QuotedPixel> quotedPixels(const Lesson& lesson)
{
    std::vector<QuotedPixel> out;
    for (const Table& table : lesson.tables) {
        auto column = [&](const std::string& name) {
            const auto at = std::find(table.header.begin(), table.header.end(), name);
            return at == table.header.end() ? -1 : static_cast<int>(at - table.header.begin());
        };
        const int program = column("Program");
        const int shading = column("Shading");
        const int pixel = column("Pixel");
        const int drawn = column("Drawn");
        if (program < 0 || shading < 0 || pixel < 0 || drawn < 0) {
            continue;
        }
        static const std::regex exercise(R"(\(exercises/([a-z0-9-]+)\.patch\))");
        static const std::regex pair(R"(^\((\d+), (\d+)\)$)");
        // A pixel that Mesa's versions draw differently has a row for each.
        static const std::regex triple(R"(^\((\d+), (\d+), (\d+)\)(?: with Mesa \d+)?$)");
        for (const auto& row : table.rows) {
            std::smatch e, p, d;
            QuotedPixel q;
            if (std::regex_search(row[program], e, exercise)) {
                q.program = e[1];
            }
            q.shading = inlineText(row[shading]) == "smooth" ? harness::Shading::Smooth
                                                             : harness::Shading::Flat;
            const std::string at = inlineText(row[pixel]);
            const std::string colour = inlineText(row[drawn]);
            if (!std::regex_match(at, p, pair) || !std::regex_match(colour, d, triple)) {
                ADD_FAILURE() << "a row of the quoted pixels that the test cannot read: " << at
                              << " " << colour;
                continue;
            }
            q.x = std::stoi(p[1]);
            q.y = std::stoi(p[2]);
            q.drawn = {std::stoi(d[1]), std::stoi(d[2]), std::stoi(d[3])};
            out.push_back(q);
        }
    }
    return out;
}

std::vector<std::string> exercises()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(EXERCISES_DIR)) {
        if (entry.path().extension() == ".patch") {
            names.push_back(entry.path().stem());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string patchFile(const std::string& exercise)
{
    return std::string(EXERCISES_DIR) + "/" + exercise + ".patch";
}

std::optional<std::string> patchedSource(const std::string& exercise)
{
    const harness::TempDir dir;
    const std::string out = dir.path() + "/main.cpp";
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    harness::Process patch({"patch", "--batch", "--fuzz=0", "--reject-file=-", "--output=" + out,
                            "--input=" + patchFile(exercise), MAIN_SOURCE},
                           env, dir.path() + "/patch.log");
    if (!harness::exitedWith(patch.waitExit(std::chrono::seconds(30)), 0)) {
        ADD_FAILURE() << patchFile(exercise) << " does not apply to " << MAIN_SOURCE
                      << " (once a change to it is committed, docs/exercises/refresh.sh mends "
                         "the answers): "
                      << fileContents(dir.path() + "/patch.log");
        return std::nullopt;
    }
    return fileContents(out);
}

std::vector<std::string> addedLines(const std::string& exercise)
{
    std::vector<std::string> added;
    std::istringstream in(fileContents(patchFile(exercise)));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind('+', 0) == 0 && line.rfind("+++", 0) != 0) {
            added.push_back(line.substr(1));
        }
    }
    return added;
}

}  // namespace web

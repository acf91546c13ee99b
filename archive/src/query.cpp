/*
 * Translates the user's search language into an FTS5 expression and a range of dates, then runs
 * both against the index. ParseQuery walks the text once: words, phrases, operators and prefixes
 * become pieces of the match string, while date: terms only set the two bounds. Search calls it
 * first, so most mistakes are reported before the database is opened, then builds a statement with
 * just the conditions that are present. Mistakes in the placing of operators are left for FTS5 to
 * find.
 */
#include <cctype>

#include "archive/index.h"
#include "civil.h"
#include "sqlite_util.h"

namespace orvela::archive {

namespace {

// The columns of the text table that the prefixes search.
struct Prefix {
    std::string_view name;
    std::string_view column;
};
// date: is missing here because ParseQuery handles it before this table is searched.
constexpr Prefix kPrefixes[] = {
    {"from", "sender"},
    {"to", "recipients"},
    {"subject", "subject"},
    {"attachment", "attachment"},
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A word as an FTS5 string: in double quotes, a quote inside doubled.
std::string Quoted(std::string_view word) {
    // Inside quotes FTS5 takes punctuation and words such as AND as plain text. The word a"b
    // becomes "a""b".
    std::string out = "\"";
    for (char c : word) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// Days since 1970 of "YYYY-MM-DD"; false when it is not such a date.
bool ParseDay(std::string_view s, int64_t* days) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    // All eight places are known to be digits before std::stoi runs, so it cannot throw on them.
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    const int64_t y = std::stoi(std::string(s.substr(0, 4)));
    const int m = std::stoi(std::string(s.substr(5, 2)));
    const int d = std::stoi(std::string(s.substr(8, 2)));
    static constexpr int kDaysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1 || d > kDaysIn[m - 1]) return false;
    // The table allows 29 days in February for every year, and this line takes them back outside
    // leap years: 2000-02-29 passes, 1900-02-29 does not.
    if (m == 2 && d == 29 && !(y % 4 == 0 && (y % 100 != 0 || y % 400 == 0))) return false;
    *days = DaysFromCivil(y, m, d);
    return true;
}

bool ParseDateRange(std::string_view value, ParsedQuery* out, std::string* error) {
    // Without ".." both ends are the same text, which makes a range of one day. An empty end
    // leaves its bound unset, so "2024-01-01.." has no upper limit.
    const size_t dots = value.find("..");
    std::string_view first = dots == std::string_view::npos ? value : value.substr(0, dots);
    std::string_view last = dots == std::string_view::npos ? value : value.substr(dots + 2);
    int64_t day = 0;
    if (!first.empty()) {
        if (!ParseDay(first, &day)) {
            *error = "bad date \"" + std::string(first) + "\": write date:YYYY-MM-DD..YYYY-MM-DD";
            return false;
        }
        out->date_from = day * 86400;
    }
    if (!last.empty()) {
        if (!ParseDay(last, &day)) {
            *error = "bad date \"" + std::string(last) + "\": write date:YYYY-MM-DD..YYYY-MM-DD";
            return false;
        }
        // The upper bound is the start of the following day and is itself excluded, so the last
        // day counts in full. date:1970-01-02 gives 86400 up to, but not including, 172800.
        out->date_until = (day + 1) * 86400;
    }
    if (first.empty() && last.empty()) {
        *error = "date: needs a day or a range, YYYY-MM-DD..YYYY-MM-DD";
        return false;
    }
    return true;
}

// Reads a double-quoted FTS5 string at `q[*i]` (a doubled quote stands for one); false when it
// does not end.
bool TakeString(std::string_view q, size_t* i, std::string* out) {
    // Starts after the opening quote, at which `*i` must stand. The text is copied with its quotes
    // and doubled quotes, since FTS5 reads the same notation. When the string does not end, `*i`
    // and `*out` keep their values.
    size_t j = *i + 1;
    for (;;) {
        if (j >= q.size()) return false;
        if (q[j] == '"') {
            if (j + 1 < q.size() && q[j + 1] == '"') {
                j += 2;
                continue;
            }
            break;
        }
        ++j;
    }
    *out = std::string(q.substr(*i, j + 1 - *i));
    *i = j + 1;
    return true;
}

}  // namespace

// As an example, from:ann* AND (report OR "q3 plan") gives the match string sender : "ann"* AND
// ("report" OR "q3 plan"). On false `error` has the text for the user, and `out` may be partly
// filled.
bool ParseQuery(std::string_view q, ParsedQuery* out, std::string* error) {
    *out = ParsedQuery{};
    std::string match;
    int depth = 0;
    auto add = [&](const std::string& piece) {
        // Pieces are parted by one space, except just inside parentheses.
        if (!match.empty() && match.back() != '(' && piece != ")") match += ' ';
        match += piece;
    };
    size_t i = 0;
    while (i < q.size()) {
        const char c = q[i];
        if (IsSpace(c)) {
            ++i;
            continue;
        }
        if (c == '(') {
            ++depth;
            add("(");
            ++i;
            continue;
        }
        if (c == ')') {
            // Checked at each closing parenthesis, because ")(" would come out even at the end.
            if (--depth < 0) {
                *error = "unbalanced parenthesis: \")\" without \"(\"";
                return false;
            }
            add(")");
            ++i;
            continue;
        }
        if (c == '"') {
            std::string s;
            if (!TakeString(q, &i, &s)) {
                *error = "unbalanced quote: a phrase in double quotes does not end";
                return false;
            }
            // A star directly after the closing quote asks for a prefix search and must stay
            // outside the quotes.
            if (i < q.size() && q[i] == '*') {
                s += '*';
                ++i;
            }
            add(s);
            continue;
        }
        // A word, up to white space, a parenthesis or a quote.
        size_t j = i;
        // The colon ends the word too, which is how a prefix is recognised. A word cannot be empty
        // unless it starts with a colon, and then the empty name is refused as an unknown prefix.
        while (j < q.size() && !IsSpace(q[j]) && q[j] != '(' && q[j] != ')' && q[j] != '"' &&
               q[j] != ':')
            ++j;
        std::string_view word = q.substr(i, j - i);
        if (j < q.size() && q[j] == ':') {
            // prefix:value
            const std::string_view name = word;
            i = j + 1;
            if (name == "date") {
                // Date terms add nothing to the match string, so their bounds apply to the whole
                // query. When several set the same bound, the last one counts.
                size_t k = i;
                while (k < q.size() && !IsSpace(q[k]) && q[k] != ')') ++k;
                if (!ParseDateRange(q.substr(i, k - i), out, error)) return false;
                i = k;
                continue;
            }
            std::string_view column;
            for (const Prefix& p : kPrefixes)
                if (p.name == name) column = p.column;
            if (column.empty()) {
                *error = "unknown prefix \"" + std::string(name) +
                         ":\": use from:, to:, subject:, attachment: or date:";
                return false;
            }
            std::string value;
            if (i < q.size() && q[i] == '"') {
                if (!TakeString(q, &i, &value)) {
                    *error = "unbalanced quote: a phrase in double quotes does not end";
                    return false;
                }
            } else {
                size_t k = i;
                while (k < q.size() && !IsSpace(q[k]) && q[k] != '(' && q[k] != ')' && q[k] != '"')
                    ++k;
                std::string_view bare = q.substr(i, k - i);
                i = k;
                const bool prefix_search = !bare.empty() && bare.back() == '*';
                if (prefix_search) bare.remove_suffix(1);
                // Covers "from:" with nothing after it, "from:*", and a parenthesis straight after
                // the colon.
                if (bare.empty()) {
                    *error = std::string(name) + ": needs a word or a phrase in double quotes";
                    return false;
                }
                value = Quoted(bare);
                if (prefix_search) value += '*';
            }
            // Reached only after a quoted phrase, since a bare value has already taken its own
            // star.
            if (i < q.size() && q[i] == '*') {
                value += '*';
                ++i;
            }
            add(std::string(column) + " : " + value);
            continue;
        }
        i = j;
        // Operators count only in capitals; "and" is searched for as a word.
        if (word == "AND" || word == "OR" || word == "NOT" || word == "NEAR") {
            add(std::string(word));
            continue;
        }
        // The star is taken off before quoting and put back outside: inv* becomes "inv"*. A lone
        // star is kept as an ordinary word.
        const bool prefix_search = word.size() > 1 && word.back() == '*';
        if (prefix_search) word.remove_suffix(1);
        add(Quoted(word) + (prefix_search ? "*" : ""));
    }
    if (depth > 0) {
        *error = "unbalanced parenthesis: \"(\" without \")\"";
        return false;
    }
    // A date alone is a complete query; Search then leaves out the MATCH condition.
    if (match.empty() && !out->date_from && !out->date_until) {
        *error = "empty query: give words to look for, or from:, to:, subject:, attachment:, date:";
        return false;
    }
    out->match = std::move(match);
    return true;
}

// Adds the hits to `hits` without clearing it, newest first. A limit of 0 or less means no limit.
bool Search(const std::string& database, std::string_view query, int64_t limit,
            std::vector<SearchHit>* hits, std::string* error) {
    ParsedQuery parsed;
    if (!ParseQuery(query, &parsed, error)) return false;
    // Declared outside both try blocks, so that the connection is still there when the last
    // handler asks it for its message.
    std::optional<Database> db;
    try {
        db.emplace(database, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
        // Nothing that a query does can change the index.
        Exec(db->get(), "PRAGMA query_only = 1");
    } catch (const IndexError& e) {
        *error = database + ": cannot open the index (" + e.what() + ")";
        return false;
    }
    std::string sql =
        "SELECT m.date, m.date_utc, m.subject, f.path, m.mbox_offset, m.mbox_length, "
        "m.mbox_index, (SELECT CASE WHEN a.name = '' THEN a.address "
        "ELSE a.name || ' <' || a.address || '>' END FROM addresses a "
        "WHERE a.message = m.id AND a.field = 'from' ORDER BY a.position LIMIT 1) "
        "FROM messages m JOIN files f ON f.id = m.file_id WHERE m.error IS NULL";
    // The user's text reaches SQL only as a bound value. The row ids of the text table are the
    // message ids.
    if (!parsed.match.empty()) sql += " AND m.id IN (SELECT rowid FROM text WHERE text MATCH ?1)";
    // A message without a date has NULL here, which passes neither comparison, so any date bound
    // leaves it out.
    if (parsed.date_from) sql += " AND m.date_unix >= ?2";
    if (parsed.date_until) sql += " AND m.date_unix < ?3";
    // "IS NULL" sorts as 0 or 1, which puts undated messages last; the id settles ties, so the
    // order is the same each time.
    sql += " ORDER BY m.date_unix IS NULL, m.date_unix DESC, m.id DESC LIMIT ?4";
    try {
        Statement s(db->get(), sql);
        // The parameters are numbered, so each keeps its place when another condition is left out.
        // These tests must match the ones that built the statement.
        if (!parsed.match.empty()) s.BindText(1, parsed.match);
        if (parsed.date_from) s.Bind(2, *parsed.date_from);
        if (parsed.date_until) s.Bind(3, *parsed.date_until);
        // SQLite reads a negative LIMIT as none.
        s.Bind(4, limit > 0 ? limit : -1);
        while (s.Step()) {
            SearchHit hit;
            // A NULL column leaves its field as a new SearchHit has it.
            if (!s.IsNull(0)) hit.date = s.Text(0);
            if (!s.IsNull(1)) hit.date_utc = s.Text(1);
            if (!s.IsNull(2)) hit.subject = s.Text(2);
            hit.path = s.Text(3);
            if (!s.IsNull(4)) hit.mbox_offset = s.Int(4);
            if (!s.IsNull(5)) hit.mbox_length = s.Int(5);
            if (!s.IsNull(6)) hit.mbox_index = s.Int(6);
            hit.from = s.Text(7);
            hits->push_back(std::move(hit));
        }
    } catch (const IndexError&) {
        // FTS5 refuses what its grammar does not allow; its message speaks of SQL, ours of the
        // query.
        const std::string text = sqlite3_errmsg(db->get());
        if (text.find("no such table") != std::string::npos) {
            *error = database + ": not an archive index";
        } else {
            *error =
                "malformed query: AND, OR, NOT and NEAR need words on both sides, and "
                "column names are written from:, to:, subject:, attachment:";
        }
        return false;
    }
    return true;
}

}  // namespace orvela::archive

// Provisional stand-ins for the Link header and HTML readers, replaced when
// the real readers land.
#include <velmora/discover/html_links.hpp>
#include <velmora/discover/link_header.hpp>
#include <velmora/discover/link_targets.hpp>

#include <algorithm>
#include <cctype>

namespace velmora::discover {
namespace {

// Each byte goes through unsigned char before tolower, so bytes above 0x7F are never passed as
// negative values. The length is unchanged, so positions in the copy match the input.
std::string lower(std::string_view s) {
    std::string out{s};
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Trims space, tab, CR, LF and FF from both ends, e.g. "  a b \n" becomes "a b". All-whitespace
// input gives an empty string.
std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n\f");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n\f");
    return std::string{s.substr(b, e - b + 1)};
}

// Only `rels` is lowercased, so `rel` matches only if given in lowercase. E.g. rels "X  Velmora"
// becomes "x  velmora", split into "x", "" and "velmora", and rel "velmora" is found.
bool has_token(std::string_view rels, std::string_view rel) {
    std::string all = lower(rels);
    for (char& c : all) {
        if (c == '\t' || c == '\n' || c == '\r' || c == '\f') c = ' ';
    }
    std::size_t pos = 0;
    while (pos < all.size()) {
        // Without another space, find returns npos and min takes the end of the string as the end
        // of the last token.
        const auto end = std::min(all.find(' ', pos), all.size());
        if (all.substr(pos, end - pos) == rel) return true;
        pos = end + 1;
    }
    return false;
}

// Looks for " name=" in a lowercased copy, so the name must be lowercase, preceded by a space and
// followed directly by "=". The value is cut from the original tag so its case is kept. E.g.
// `<link REL="x velmora" href=a.json` gives rel "x velmora" and href "a.json".
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
    const std::string low = lower(tag);
    const auto at = low.find(std::string{" "} + std::string{name} + "=");
    if (at == std::string::npos) return std::nullopt;
    // Skips the leading space, the name and the "=", which is why 2 is added.
    std::size_t pos = at + name.size() + 2;
    if (pos < tag.size() && (tag[pos] == '"' || tag[pos] == '\'')) {
        const char q = tag[pos];
        const auto end = tag.find(q, pos + 1);
        // An unclosed quote takes the rest of the tag as the value.
        return std::string{tag.substr(pos + 1, end == std::string_view::npos ? std::string_view::npos : end - pos - 1)};
    }
    const auto end = tag.find_first_of(" >", pos);
    return std::string{tag.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos)};
}

}  // namespace

// Accepts tab and printable ASCII 0x20 to 0x7E only, so a value with UTF-8 bytes such as "<café>"
// is refused; an empty value passes.
bool is_usable_header_value(std::string_view value) {
    return std::ranges::all_of(value, [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b <= 0x7E);
    });
}

std::vector<std::string> collect_link_values(std::span<const platform::HttpHeader> headers) {
    std::vector<std::string> values;
    for (const auto& header : headers) {
        // Header names match case-insensitively, and values keep their order of arrival.
        if (lower(header.name) == "link" && is_usable_header_value(header.value)) values.push_back(header.value);
    }
    return values;
}

std::vector<std::string> link_header_candidates(std::span<const std::string> values, std::string_view rel) {
    std::vector<std::string> targets;
    for (const auto& value : values) {
        std::size_t pos = 0;
        // Each "<...>" pair is one target whose parameters run from ">" to the next comma. E.g.
        // `<b>;\trel="x velmora"` gives rel `x velmora` after quotes are erased, so with rel
        // "velmora" the target "b" is kept.
        while ((pos = value.find('<', pos)) != std::string::npos) {
            const auto close = value.find('>', pos);
            if (close == std::string::npos) break;
            const auto comma = std::min(value.find(',', close), value.size());
            const std::string params = value.substr(close + 1, comma - close - 1);
            const auto r = lower(params).find("rel=");
            if (r != std::string::npos) {
                std::string v = params.substr(r + 4);
                // The rel value ends at the next ";", so later parameters are not read as relation
                // tokens.
                v = v.substr(0, v.find(';'));
                std::erase(v, '"');
                if (has_token(v, rel)) targets.push_back(trim(value.substr(pos + 1, close - pos - 1)));
            }
            // The next search starts at the comma, or at the end of the value when there is none.
            pos = comma;
        }
    }
    return targets;
}

HtmlLinks extract_html_links(std::string_view page, std::string_view rel) {
    HtmlLinks links;
    const std::string low = lower(page);
    // Only tags before the first "<body" are scanned; a page without one is scanned to its end.
    const auto body = std::min(low.find("<body"), low.size());
    std::size_t pos = 0;
    while ((pos = low.find('<', pos)) != std::string::npos && pos < body) {
        // A tag runs to the next ">", or to the end of the page; the tag text comes from the
        // original page so values keep their case.
        const auto end = std::min(page.find('>', pos), page.size());
        const std::string_view tag = page.substr(pos, end - pos);
        if (low.compare(pos, 6, "<base ") == 0) {
            // Only the first <base> with an href counts; later ones are ignored.
            if (auto href = attribute(tag, "href"); href && !links.base_href) links.base_href = href;
        } else if (low.compare(pos, 6, "<link ") == 0) {
            const auto rels = attribute(tag, "rel");
            const auto href = attribute(tag, "href");
            // A <link> counts only with both attributes, a matching rel token and an href that is
            // not blank after trimming.
            if (rels && href && has_token(*rels, rel) && !trim(*href).empty()) links.hrefs.push_back(trim(*href));
        }
        pos = end;
    }
    return links;
}

std::vector<platform::Url> resolve_link_targets(std::span<const std::string> targets, const platform::Url& base) {
    std::vector<platform::Url> urls;
    for (const auto& target : targets) {
        // Targets that do not parse against the base are dropped. An empty target whose resolved
        // URL, fragment removed, equals the base's href becomes the base with its fragment
        // removed; every other target is kept as parsed.
        if (auto url = platform::Url::parse(target, &base)) urls.push_back(url->with_fragment_removed().href() == base.href() && target.empty() ? base.with_fragment_removed() : std::move(*url));
    }
    return urls;
}

}  // namespace velmora::discover

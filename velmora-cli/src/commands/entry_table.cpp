#include "commands/entry_table.hpp"

#include <algorithm>

namespace velmora::cli {
namespace {

constexpr std::size_t kDescriptionWidth = 60;
constexpr std::size_t kCatalogWidth = 30;
constexpr std::string_view kEllipsis = "…";

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(text, [](char c) { return !is_continuation(c); }));
}

std::string_view name_cell(const model::CatalogEntry& entry) {
  return entry.display_name ? entry.display_name->view() : std::string_view("-");
}

std::string_view description_cell(const model::CatalogEntry& entry) {
  return entry.description ? entry.description->view() : std::string_view("-");
}

std::size_t column_width(std::span<const EntryRow> rows, std::string_view (*cell)(const model::CatalogEntry&),
                         std::size_t least, std::size_t most) {
  std::size_t width = least;
  for (const EntryRow& row : rows) width = std::max(width, cell(*row.entry).size());
  return std::min(width, most);
}

// The cell cut to `width`, shown, and filled with spaces up to `width`
// characters.
std::string cell(std::string_view text, std::size_t width, const OutputStyle& style) {
  std::string cut = truncate_with_ellipsis(text, width);
  const std::size_t fill = width - std::min(width, character_count(cut));
  std::string out = style.shown(cut);
  out.append(fill, ' ');
  return out;
}

}  // namespace

std::string truncate_with_ellipsis(std::string_view text, std::size_t width) {
  if (text.size() <= width) return std::string(text);
  std::size_t keep = width == 0 ? 0 : width - 1;
  while (keep > 0 && is_continuation(text[keep])) --keep;
  std::string out(text.substr(0, keep));
  out += kEllipsis;
  return out;
}

std::string entry_table(std::span<const EntryRow> rows, const OutputStyle& style) {
  const auto identifier = [](const model::CatalogEntry& e) { return e.identifier.view(); };
  const auto type = [](const model::CatalogEntry& e) { return e.type.view(); };
  const std::size_t id_w = column_width(rows, identifier, 10, 50);
  const std::size_t name_w = column_width(rows, name_cell, 4, 30);
  const std::size_t type_w = column_width(rows, type, 4, 40);

  const auto header = [&](std::string_view text, std::size_t width) {
    std::string padded(text);
    padded.append(width - text.size(), ' ');
    return style.bold(padded);
  };
  std::string out = header("IDENTIFIER", id_w) + "  " + header("NAME", name_w) + "  " +
                    header("DESCRIPTION", kDescriptionWidth) + "  " + header("TYPE", type_w) + "  " +
                    style.bold("CATALOG") + "\n";
  out.append(id_w + name_w + type_w + 90, '-');
  out += '\n';
  for (const EntryRow& row : rows) {
    const model::CatalogEntry& entry = *row.entry;
    out += cell(entry.identifier.view(), id_w, style);
    out += "  ";
    out += cell(name_cell(entry), name_w, style);
    out += "  ";
    out += cell(description_cell(entry), kDescriptionWidth, style);
    out += "  ";
    out += cell(entry.type.view(), type_w, style);
    out += "  ";
    out += style.shown(truncate_with_ellipsis(row.source, kCatalogWidth));
    out += '\n';
  }
  return out;
}

}  // namespace velmora::cli

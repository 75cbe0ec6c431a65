#include "commands/entry_block.hpp"

#include <fmt/format.h>

#include "velmora/model/json_writer.hpp"

namespace velmora::cli {
namespace {

constexpr std::size_t kRuleLength = 60;
constexpr std::size_t kNestedShown = 10;

std::string rule() {
  std::string line;
  for (std::size_t i = 0; i < kRuleLength; ++i) line += "─";
  return line + "\n";
}

std::string join_tags(const std::vector<model::CompactText>& tags) {
  std::string joined;
  for (const auto& tag : tags) {
    if (!joined.empty()) joined += ", ";
    joined += tag.view();
  }
  return joined;
}

class Block {
 public:
  explicit Block(const OutputStyle& style) : style_(style) {}

  void field(std::string_view label, std::string_view value) {
    text_ += fmt::format("  {}  {}\n", style_.bold(label), style_.shown(value));
  }
  void optional_field(std::string_view label, const model::OptionalText& value) {
    if (value) field(label, value->view());
  }
  void line(std::string_view text) { text_ += text; }
  std::string take() { return std::move(text_); }

 private:
  const OutputStyle& style_;
  std::string text_;
};

}  // namespace

std::string entry_block(const model::CatalogEntry& entry, std::span<const EntryRow> nested,
                        const OutputStyle& style) {
  Block block(style);
  block.line(rule());
  block.field("Identifier:", entry.identifier.view());
  block.optional_field("Name:", entry.display_name);
  block.field("Type:", entry.type.view());
  block.optional_field("Description:", entry.description);
  block.optional_field("Version:", entry.version);
  block.optional_field("Updated at:", entry.updated_at);
  if (!entry.tags.empty()) block.field("Tags:", join_tags(entry.tags));
  block.optional_field("URL:", entry.url);
  if (entry.publisher) {
    block.field("Publisher:",
                fmt::format("{} ({})", entry.publisher->display_name.view(), entry.publisher->identifier.view()));
  }
  block.optional_field("Digest:", entry.digest);
  for (const model::TrustManifest& manifest : entry.trust_manifests) {
    block.field("Trust contributor:", manifest.contributor.view());
    if (manifest.signature) {
      block.field("Signature:", fmt::format("present (profile {}, not verified)", manifest.signature->profile.view()));
    }
    if (!manifest.attestations.empty()) {
      block.field("Attestations:", fmt::format("{} attestation(s)", manifest.attestations.size()));
    }
  }
  if (entry.extensions && !entry.extensions->empty()) {
    block.line(fmt::format("  {}:\n", style.bold("Extensions")));
    for (const auto& [name, value] : *entry.extensions) {
      block.line(fmt::format("    {}: {}\n", style.shown(name.view()),
                             style.shown(model::to_json(value, model::JsonLayout::Compact))));
    }
  }
  if (!nested.empty()) {
    block.field("Nested entries:", fmt::format("{} entries", nested.size()));
    for (const EntryRow& child : nested.first(std::min(nested.size(), kNestedShown))) {
      const auto& e = *child.entry;
      block.line(fmt::format("    • {} ({})\n", style.cyan(style.shown(e.identifier.view())),
                             style.shown(e.display_name ? e.display_name->view() : std::string_view("-"))));
    }
    if (nested.size() > kNestedShown) block.line(fmt::format("    … and {} more\n", nested.size() - kNestedShown));
  }
  block.line(rule());
  return block.take();
}

}  // namespace velmora::cli

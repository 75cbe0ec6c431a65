/*
 * Builds the text block that describes one catalog entry: a rule, the labelled fields in a fixed
 * order, any trust manifests, extensions and nested entries, then a closing rule. Small helpers
 * add each group to the shared Block, which holds the styling and collects the lines.
 */
#include "commands/entry_block.hpp"

#include <fmt/format.h>

#include "lib/table_writer.hpp"
#include "velmora/model/json_writer.hpp"

namespace velmora::cli {
namespace {

constexpr std::string_view kRuleGlyph = "─";
constexpr std::size_t kRuleLength = 60;
constexpr std::size_t kNestedShown = 10;

// Absent optional texts add no line at all, so a missing field leaves no empty label.
void optional_field(Block& block, std::string_view label, const model::OptionalText& value) {
  if (value) block.field(label, value->view());
}

// Tags are joined with ", " and no trailing separator; three tags a, b, c give "a, b, c".
std::string join_tags(const std::vector<model::CompactText>& tags) {
  std::string joined;
  for (const auto& tag : tags) {
    if (!joined.empty()) joined += ", ";
    joined += tag.view();
  }
  return joined;
}

void trust_manifest_fields(Block& block, const model::TrustManifest& manifest) {
  block.field("Trust contributor:", manifest.contributor.view());
  if (manifest.signature) {
    // The signature is only reported as present with its profile; nothing here checks it, hence
    // "not verified".
    block.field("Signature:", fmt::format("present (profile {}, not verified)", manifest.signature->profile.view()));
  }
  if (!manifest.attestations.empty()) {
    block.field("Attestations:", fmt::format("{} attestation(s)", manifest.attestations.size()));
  }
}

void extension_lines(Block& block, const model::JsonObject& extensions) {
  const platform::TermStyle& style = block.style();
  block.line(fmt::format("  {}:", style.paint("Extensions", platform::Style::Bold)));
  for (const auto& [name, value] : extensions) {
    // Each member takes one line: its name and its value written as compact JSON, both passed
    // through style.text.
    block.line(fmt::format("    {}: {}", style.text(name.view()),
                           style.text(model::to_json(value, model::JsonLayout::Compact))));
  }
}

void nested_lines(Block& block, std::span<const EntryRow> nested) {
  const platform::TermStyle& style = block.style();
  block.field("Nested entries:", fmt::format("{} entries", nested.size()));
  // At most kNestedShown children are listed; with 13 nested entries ten lines appear and the last
  // line reads "… and 3 more".
  for (const EntryRow& child : nested.first(std::min(nested.size(), kNestedShown))) {
    const model::CatalogEntry& e = *child.entry;
    block.line(fmt::format("    • {} ({})", style.paint(style.text(e.identifier.view()), platform::Style::Cyan),
                           style.text(e.display_name ? e.display_name->view() : std::string_view("-"))));
  }
  if (nested.size() > kNestedShown) block.line(fmt::format("    … and {} more", nested.size() - kNestedShown));
}

}  // namespace

std::string entry_block(const model::CatalogEntry& entry, std::span<const EntryRow> nested,
                        const platform::TermStyle& style) {
  Block block(style);
  block.rule(kRuleGlyph, kRuleLength);
  block.field("Identifier:", entry.identifier.view());
  optional_field(block, "Name:", entry.display_name);
  block.field("Type:", entry.type.view());
  optional_field(block, "Description:", entry.description);
  optional_field(block, "Version:", entry.version);
  optional_field(block, "Updated at:", entry.updated_at);
  if (!entry.tags.empty()) block.field("Tags:", join_tags(entry.tags));
  optional_field(block, "URL:", entry.url);
  if (entry.publisher) {
    block.field("Publisher:",
                fmt::format("{} ({})", entry.publisher->display_name.view(), entry.publisher->identifier.view()));
  }
  optional_field(block, "Digest:", entry.digest);
  for (const model::TrustManifest& manifest : entry.trust_manifests) trust_manifest_fields(block, manifest);
  // An extensions object that is present but empty prints no Extensions heading.
  if (entry.extensions && !entry.extensions->empty()) extension_lines(block, *entry.extensions);
  if (!nested.empty()) nested_lines(block, nested);
  block.rule(kRuleGlyph, kRuleLength);
  return block.text();
}

}  // namespace velmora::cli

#pragma once
// A discovery fetcher that answers from a table and records what it was asked.

#include <map>
#include <string>
#include <vector>

#include "velmora/discover/discovery_fetcher.hpp"

namespace velmora::testing {

/// One canned answer: a response, or a failure text when `error` is set.
struct FakeAnswer {
  std::uint16_t status = 200;
  /// Whether the request used the status; by default when it is 2xx, as
  /// the client decides for discovery's requests.
  std::optional<bool> status_used{};
  std::string body{};
  std::optional<std::string> content_type{};
  std::vector<std::string> link_values{};
  /// The final URL when the request was redirected; the requested one otherwise.
  std::string final_url{};
  std::optional<std::string> error{};
};

class FakeFetcher final : public discover::DiscoveryFetcher {
 public:
  /// Answers for URLs (by their normalised text); any other URL answers 404.
  std::map<std::string, FakeAnswer> answers;
  /// The normalised texts of the URLs fetched, in order.
  std::vector<std::string> fetched;

  std::expected<discover::FetchedResponse, std::string> fetch(const platform::Url& url) override {
    fetched.push_back(url.href());
    const auto found = answers.find(url.href());
    const FakeAnswer answer = found != answers.end() ? found->second : FakeAnswer{.status = 404, .body = "nothing"};
    if (answer.error) {
      return std::unexpected(*answer.error);
    }
    auto final_url = answer.final_url.empty() ? url : platform::Url::parse(answer.final_url).value();
    return discover::FetchedResponse{
        .status = answer.status,
        .status_used = answer.status_used.value_or(discover::success_statuses.contains(answer.status)),
        .url = std::move(final_url),
        .content_type = answer.content_type,
        .link_values = answer.link_values,
        .body = answer.body};
  }
};

}  // namespace velmora::testing

#include "velmora/model/json_value.hpp"

#include <algorithm>

namespace velmora::model {

namespace {

struct NameLess {
  bool operator()(const JsonMember& m, std::string_view name) const { return std::string_view(m.name) < name; }
  bool operator()(const JsonMember& a, const JsonMember& b) const { return a.name < b.name; }
};

}  // namespace

JsonObject JsonObject::from_document_order(std::vector<JsonMember> members) {
  JsonObject obj;
  // Objects are small: an insertion sort keeps equal names in document order
  // and is cheap on the handful of members a JSON object usually has.
  const std::size_t n = members.size();
  bool sorted = true;
  for (std::size_t i = 1; i < n; ++i) {
    if (!(members[i - 1].name < members[i].name)) {
      sorted = false;
      break;
    }
  }
  if (!sorted) {
    if (n <= 16) {
      for (std::size_t i = 1; i < n; ++i) {
        JsonMember m = std::move(members[i]);
        std::size_t j = i;
        while (j > 0 && m.name < members[j - 1].name) {
          members[j] = std::move(members[j - 1]);
          --j;
        }
        members[j] = std::move(m);
      }
    } else {
      std::stable_sort(members.begin(), members.end(), NameLess{});
    }
    // Of equal names the last one in document order wins.
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i + 1 < n && members[i].name == members[i + 1].name) continue;
      if (out != i) members[out] = std::move(members[i]);
      ++out;
    }
    members.resize(out);
  }
  obj.members_ = std::move(members);
  return obj;
}

const JsonValue* JsonObject::find(std::string_view name) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), name, NameLess{});
  if (it == members_.end() || it->name != name) return nullptr;
  return &it->value;
}

JsonValue* JsonObject::find(std::string_view name) {
  return const_cast<JsonValue*>(std::as_const(*this).find(name));
}

JsonValue& JsonObject::insert_or_assign(std::string name, JsonValue value) {
  auto it = std::lower_bound(members_.begin(), members_.end(), std::string_view(name), NameLess{});
  if (it != members_.end() && it->name == name) {
    it->value = std::move(value);
    return it->value;
  }
  it = members_.insert(it, JsonMember{std::move(name), std::move(value)});
  return it->value;
}

bool JsonObject::erase(std::string_view name) {
  auto it = std::lower_bound(members_.begin(), members_.end(), name, NameLess{});
  if (it == members_.end() || it->name != name) return false;
  members_.erase(it);
  return true;
}

}  // namespace velmora::model

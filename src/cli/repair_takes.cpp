#include "repair_takes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "commands.h"

namespace {

std::string seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

// The take's place of its block at a position of the result, or null.
const TapeBlockPlace *place_at(const RepairPlan &plan, const std::vector<TakeTimes> &takes,
                               size_t position, size_t take) {
  const size_t k = plan.positions.at(position, take);
  if (k == no_block || !takes[take].timed() || k >= takes[take].places.size()) return nullptr;
  return &takes[take].places[k];
}

// "a.wav missing (between 37.10 s and 38.90 s)": the take's blocks on either side, when it has.
std::string missing_text(const RepairPlan &plan, const std::vector<TakeTimes> &takes,
                         size_t position, size_t take) {
  std::string text = shown_name(takes[take].name) + " missing";
  if (!takes[take].timed()) return text;
  const double rate = takes[take].sample_rate;
  const TapeBlockPlace *before = nullptr, *after = nullptr;
  for (size_t p = position; p-- > 0 && !before;)
    before = place_at(plan, takes, p, take);
  for (size_t p = position + 1; p < plan.size() && !after; ++p)
    after = place_at(plan, takes, p, take);
  if (before && after)
    text += " (between " + seconds(before->end / rate) + " and " +
            seconds(after->leader_start / rate) + ")";
  else if (before)
    text += " (after " + seconds(before->end / rate) + ")";
  else if (after)
    text += " (before " + seconds(after->leader_start / rate) + ")";
  return text;
}

// What the block at each position of the result is in its file: "data 15 of NARZO". The name is
// known only from a good name block; data blocks are counted from 1 after it, or after an end
// block for blocks of no file.
class FileContext {
public:
  explicit FileContext(const RepairPlan &plan) : plan_(plan) {}
  std::string at(size_t position) {
    CasBlock block;
    for (; next_ <= position; ++next_) {
      plan_.read(next_, block);
      if (block.type == cas_name_block) {
        named_ = cas_block_good(block);
        name_ = named_ ? trimmed(block) : "";
        data_ = 0;
      } else {
        if (type_ == cas_end_block) { // the file was closed: what follows is of no file
          named_ = false;
          data_ = 0;
        }
        if (block.type == cas_data_block) ++data_;
      }
      type_ = block.type;
    }
    if (type_ == cas_name_block) return "name block";
    const std::string of =
        named_ && !name_.empty() ? " of " + name_ : ""; // a blank name says nothing
    if (type_ == cas_data_block) return "data " + std::to_string(data_) + of;
    if (type_ == cas_end_block) return "end block" + of;
    return "";
  }

private:
  // The name as the block list shows it, without the spaces that pad it.
  static std::string trimmed(const CasBlock &block) {
    std::string name = cas_list_text(block);
    while (!name.empty() && name.back() == ' ')
      name.pop_back();
    return name;
  }

  const RepairPlan &plan_;
  size_t next_ = 0, data_ = 0;
  std::string name_;
  bool named_ = false;
  uint8_t type_ = 0;
};

std::string lost_line(const RepairPlan &plan, const std::vector<TakeTimes> &takes, size_t position,
                      const std::string &context) {
  size_t bad = 0;
  std::vector<std::string> where;
  for (size_t t = 0; t < takes.size(); ++t) {
    const size_t k = plan.positions.at(position, t);
    if (k == no_block) {
      where.push_back(missing_text(plan, takes, position, t));
      continue;
    }
    ++bad;
    const TapeBlockPlace *p = place_at(plan, takes, position, t);
    where.push_back(
        shown_name(takes[t].name) + " " +
        (p ? seconds(p->sync_start / takes[t].sample_rate) : "block " + std::to_string(k)));
  }
  const size_t n = takes.size();
  std::string line = "block " + std::to_string(position);
  if (!context.empty()) line += " (" + context + ")";
  if (bad == n)
    line += ": bad in all " + std::to_string(n) + " takes: ";
  else
    line += ": bad in " + std::to_string(bad) + " of " + std::to_string(n) + " takes, missing in " +
            std::to_string(n - bad) + ": ";
  for (size_t i = 0; i < where.size(); ++i)
    line += (i ? ", " : "") + where[i];
  return line;
}

// Where a good block of the result lies in the recording take, in seconds, with how far off
// that may be: its own place there, or another recording's place carried over from the nearest
// block both hold (the two may run at slightly different speeds).
bool estimated_span(const RepairPlan &plan, const std::vector<TakeTimes> &takes, size_t take,
                    size_t position, double &from, double &to) {
  const double rate = takes[take].sample_rate;
  if (const TapeBlockPlace *own = place_at(plan, takes, position, take)) {
    from = own->leader_start / rate;
    to = own->end / rate;
    return true;
  }
  constexpr size_t reach = 64; // positions searched for a block both takes hold
  for (size_t other = 0; other < takes.size(); ++other) {
    const TapeBlockPlace *there = other == take ? nullptr : place_at(plan, takes, position, other);
    if (!there) continue;
    const double other_rate = takes[other].sample_rate;
    for (size_t d = 1; d <= reach; ++d)
      for (const size_t q : {position - d, position + d}) {
        if (q >= plan.size()) continue; // also below 0, wrapped
        const TapeBlockPlace *a = place_at(plan, takes, q, take);
        const TapeBlockPlace *b = place_at(plan, takes, q, other);
        if (!a || !b) continue;
        const double shift = a->sync_start / rate - b->sync_start / other_rate;
        const double slack =
            0.05 + 0.02 * std::fabs(there->sync_start - b->sync_start) / other_rate;
        from = there->leader_start / other_rate + shift - slack;
        to = there->end / other_rate + shift + slack;
        return true;
      }
  }
  return false;
}

// The stretches of the recording's unread tones that no good block of the result accounts for.
std::vector<std::string> unexplained_tones(const RepairPlan &plan,
                                           const std::vector<TakeTimes> &takes, size_t take) {
  std::vector<std::pair<double, double>> spans;
  for (size_t p = 0; p < plan.size(); ++p) {
    if (plan.block(p).still_bad) continue;
    double from = 0, to = 0;
    if (estimated_span(plan, takes, take, p, from, to)) spans.emplace_back(from, to);
  }
  std::sort(spans.begin(), spans.end());
  std::vector<std::string> lines;
  const double rate = takes[take].sample_rate;
  for (const SoundStretch &s : takes[take].unread) {
    double covered = s.start / rate;
    const double end = s.end / rate;
    for (const auto &span : spans)
      if (span.first <= covered && span.second > covered) covered = span.second;
    if (covered < end)
      lines.push_back("tape tones in " + shown_name(takes[take].name) + " from " +
                      seconds(s.start / rate) + " to " + seconds(end) +
                      " where no take gave a block");
  }
  return lines;
}

} // namespace

LostReport lost_blocks(const RepairPlan &plan, const std::vector<TakeTimes> &takes) {
  LostReport lost;
  const bool any_timed =
      std::any_of(takes.begin(), takes.end(), [](const TakeTimes &t) { return t.timed(); });
  if (plan.still_bad > 0 && any_timed) {
    FileContext files(plan);
    for (size_t p = 0; p < plan.size(); ++p)
      if (plan.block(p).still_bad) lost.lines.push_back(lost_line(plan, takes, p, files.at(p)));
  }
  for (size_t t = 0; t < takes.size(); ++t)
    if (takes[t].sound() && !takes[t].unread.empty()) {
      const std::vector<std::string> more = unexplained_tones(plan, takes, t);
      lost.lines.insert(lost.lines.end(), more.begin(), more.end());
      lost.tones += more.size();
    }
  return lost;
}

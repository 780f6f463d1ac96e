// PCRE2 compilation (after translation from ECMAScript syntax) and matching.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "url/Regex.h"

#include <pcre2.h>

#include "url/JsRegExp.h"

namespace trelmark::url::detail {
namespace {

struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Match data with room for at least `pairs` offset pairs, kept per thread so that matching allocates
// only when a thread first needs more room.
pcre2_match_data* scratch_match_data(std::uint32_t pairs) {
  thread_local std::unique_ptr<pcre2_match_data, MatchDataFree> data;
  if (!data || pcre2_get_ovector_count(data.get()) < pairs) data.reset(pcre2_match_data_create(pairs, nullptr));
  return data.get();
}

}  // namespace

void Regex::Free::operator()(pcre2_real_code_8* code) const { pcre2_code_free(code); }

Result<Regex> Regex::compile(std::string_view js_source, bool ignore_case) {
  auto translated = js_regexp_to_pcre2(js_source);
  if (!translated) return std::unexpected(std::move(translated.error()));
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  const std::uint32_t options = js_regexp_compile_options() | (ignore_case ? PCRE2_CASELESS : 0u);
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated->data()), translated->size(), options,
                                   &error_code, &error_offset, nullptr);
  if (code == nullptr) return fail("invalid regular expression");
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // without JIT support the interpreter runs instead
  std::uint32_t capture_count = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &capture_count);
  return Regex(code, capture_count);
}

Result<bool> Regex::match(std::string_view subject, std::vector<std::optional<std::string>>* groups) const {
  if (subject.data() == nullptr) subject = "";  // PCRE2 refuses a null subject even when it is empty
  pcre2_match_data* data = scratch_match_data(groups != nullptr ? capture_count_ + 1 : 1);
  if (data == nullptr) return fail("out of memory");
  const int rc =
      pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data, nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) return fail("regular expression matching failed");
  if (groups != nullptr) {
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    groups->clear();
    for (std::uint32_t i = 1; i <= capture_count_; ++i) {
      if (ovector[2 * i] == PCRE2_UNSET) {
        groups->emplace_back();
      } else {
        groups->emplace_back(std::string(subject.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i])));
      }
    }
  }
  return true;
}

}  // namespace trelmark::url::detail

// Test support: the changes that the whole-process tests try at random
// moments over a store of numbered records (store_records.h), while another
// process moves a copy over data.txt or writes into it: the add and the
// four passes, each with its input, its dialogue, its output when done and
// when refused, and what it makes of the store.
#ifndef POL_STOCK_TESTS_SUPPORT_STORE_CHANGES_H_
#define POL_STOCK_TESTS_SUPPORT_STORE_CHANGES_H_

#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/program_texts.h"
#include "support/store_records.h"

namespace pol::testing {

struct store_change {
  std::string name;
  std::string input;
  std::string dialogue;       // its output up to its report
  std::string_view not_done;  // what follows the reason of a refusal
  std::string done;           // its whole output when done
  std::string refused;        // its whole output when refused
  std::function<void(stored_records*)> apply;
  // Whether it writes the store anew, as a pass does: a name written by
  // hand then comes out in the written form, with its trailing blank.
  bool rewrites = false;
};

// The whole output of a change whose dialogue is `dialogue` and whose
// report is `ending`, between two menus.
inline std::string after_menu(std::string_view dialogue,
                              std::string_view ending) {
  return cat(kMenu, dialogue, ending, kMenu);
}

// The add of a fuel "Petrol" at 50, numbered after the largest number;
// refused, it says `reason`.
inline store_change add_change(std::string_view reason) {
  return {"add",
          "1\n1\nPetrol\n50\n0\n",
          std::string(kAddDialogue),
          kNotAdded,
          after_menu(kAddDialogue, ""),
          after_menu(kAddDialogue, cat(reason, kNotAdded, kPause)),
          [](stored_records* store) {
            std::uint32_t largest = 0;
            for (const stored_record& r : *store) {
              largest = std::max(largest, r.number);
            }
            store->push_back({largest + 1, true, 50, 0, "Petrol"});
          },
          false};
}

// A pass over record `number`: its choice, its answers, its dialogue and
// what it says when it is done; refused, it says `reason`.
inline store_change pass_change(std::string_view reason,
                                const std::string& name, char choice,
                                std::uint32_t number,
                                const std::string& answers,
                                const std::string& dialogue,
                                std::string_view done,
                                std::function<void(stored_records*)> apply) {
  const std::string asked = cat(kNumberPrompt, dialogue);
  return {name,
          std::string(1, choice) + "\n" + std::to_string(number) + "\n" +
              answers + "0\n",
          asked,
          kNothingChanged,
          after_menu(asked, cat(done, kPause)),
          after_menu(asked, cat(reason, kNothingChanged, kPause)),
          std::move(apply),
          true};
}

// The four passes, over a store of at least 300 records numbered from 1;
// refused, each says `reason`.
inline std::vector<store_change> pass_changes(std::string_view reason) {
  return {
      pass_change(reason, "change 200", '3', 200, "Biodiesel\n46\n",
                  cat(kChangeHeader, "200\n", kNewNamePrompt, kNewPricePrompt),
                  kChanged,
                  [](stored_records* store) {
                    numbered(*store, 200).name = "Biodiesel";
                    numbered(*store, 200).price = 46;
                  }),
      pass_change(
          reason, "delete 300", '4', 300, "", "", kDeleted,
          [](stored_records* store) { store->erase(store->begin() + 299); }),
      pass_change(
          reason, "add volume to 100", '5', 100, "7\n",
          cat(kAddVolumeHeader, "100\n", kAddVolumePrompt), kVolumeAdded,
          [](stored_records* store) { numbered(*store, 100).volume += 7; }),
      pass_change(
          reason, "subtract volume from 100", '6', 100, "2\n",
          cat(kSubtractVolumeHeader, "100\n", kSubtractVolumePrompt),
          kVolumeSubtracted,
          [](stored_records* store) { numbered(*store, 100).volume -= 2; }),
  };
}

// How many tries the environment variable `variable` asks for, at least 1;
// `usual` when it is not set.
inline int tries_asked(const char* variable, int usual) {
  const char* asked = std::getenv(variable);
  if (asked != nullptr && *asked != '\0') return std::max(1, std::atoi(asked));
  return usual;
}

// Whether the process `pid` has not ended yet; it is not waited for.
inline bool still_running(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info,
                WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

}  // namespace pol::testing

#endif  // POL_STOCK_TESTS_SUPPORT_STORE_CHANGES_H_

// Reading, numbering and rewriting a store of a million records, beside
// copying the same file, which is the floor these passes are measured
// against.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "store/internal/data_file.h"
#include "store/internal/file_names.h"
#include "store/material.h"
#include "store/rewrite.h"
#include "support/reader_paths.h"

namespace pol {
namespace {

// Records are numbered 1 to kRecords, so this is both the count read_all expects and the largest
// number BM_largest_number expects.
constexpr int kRecords = 1'000'000;

// A folder holding data.txt with kRecords records, made current.
class store_folder {
 public:
  // Builds the whole store in memory and writes it once. The process stays in the new folder,
  // which is what lets the benchmarks open data.txt and copy.txt by bare name.
  store_folder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pol-stock-bench-XXXXXX")
            .string();
    // mkdtemp replaces the X's inside pattern itself, so chdir and path_ must use the string after
    // this call.
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
      std::abort();
    }
    path_ = pattern;
    std::string text;
    for (int i = 1; i <= kRecords; ++i) {
      // The fields vary with i so that records differ in length: i = 20000 gives true, 0 and
      // 140000 % 100000 = 40000. The product i * 7 peaks at 7,000,000, well within int.
      material(
          static_cast<std::uint32_t>(i),
          *record_name::of("Product number " + std::to_string(i) + " grade A "),
          i % 2 == 0, static_cast<std::uint32_t>(i % 500),
          static_cast<std::uint32_t>(i * 7 % 100000))
          .append_store_text(&text);
    }
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // benchmark opens it. Binary mode keeps its size equal to text.size().
    std::ofstream(kDataFileName, std::ios::binary) << text;
    bytes_ = text.size();
  }
  ~store_folder() { std::filesystem::remove_all(path_); }
  std::size_t bytes() const { return bytes_; }

 private:
  std::string path_;
  std::size_t bytes_ = 0;
};

// The store is built on the first call and shared by the benchmarks. Each calls this before its
// timing loop, so building is not measured.
store_folder& folder() {
  static store_folder the_folder;
  return the_folder;
}

void BM_copy_file(benchmark::State& state) {
  const std::size_t bytes = folder().bytes();
  for (auto _ : state) {
    std::FILE* in = std::fopen(kDataFileName, "rb");
    std::FILE* out = std::fopen("copy.txt", "wb");
    static char buffer[256 * 1024];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
      std::fwrite(buffer, 1, got, out);
    }
    // fsync reaches only what the kernel already holds, so the stdio buffer must be flushed first.
    // Both count towards the measured time.
    std::fflush(out);
    fsync(fileno(out));
    std::fclose(out);
    std::fclose(in);
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_copy_file)->Unit(benchmark::kMillisecond);

// Reading every record of the store: each given whole; none given whole
// (those in the written form given by it), as the list reads; and without
// names, as numbering a new record reads.
void read_all(benchmark::State& state, reading_mode mode) {
  const std::size_t bytes = folder().bytes();
  for (auto _ : state) {
    data_file_reader reader(reader_paths::purpose(mode));
    if (reader.open(kDataFileName) != platform::open_status::opened) {
      state.SkipWithError("cannot open data.txt");
      // SkipWithError does not leave the loop by itself, so the function has to return.
      return;
    }
    std::size_t records = 0;
    const read_result* result = &reader.read_material();
    for (; result->status == read_status::record;
         result = &reader.read_material()) {
      ++records;
    }
    // The loop stops at any status but record. Without this test a pass that broke off early would
    // be reported as a fast one.
    if (result->status != read_status::end || records != kRecords) {
      state.SkipWithError("the store did not read back whole");
      return;
    }
    benchmark::DoNotOptimize(records);
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_read_all(benchmark::State& state) { read_all(state, {}); }
BENCHMARK(BM_read_all)->Unit(benchmark::kMillisecond);

void BM_read_without_names(benchmark::State& state) {
  read_all(state, reader_paths::mode_of(reading_purpose::numbering()));
}
BENCHMARK(BM_read_without_names)->Unit(benchmark::kMillisecond);

// Reading the list's way: no record given whole.
void BM_read_as_the_list(benchmark::State& state) {
  read_all(state, reader_paths::mode_of(reading_purpose::list()));
}
BENCHMARK(BM_read_as_the_list)->Unit(benchmark::kMillisecond);

// Finding the largest number, as numbering a new record does.
void BM_largest_number(benchmark::State& state) {
  const std::size_t bytes = folder().bytes();
  for (auto _ : state) {
    data_file_reader reader(reading_purpose::numbering());
    if (reader.open(kDataFileName) != platform::open_status::opened) {
      state.SkipWithError("cannot open data.txt");
      return;
    }
    std::uint32_t largest = 0;
    // One call reads through to the end of the store; a status other than end means the number
    // found may not be the largest.
    if (reader.read_largest_number(&largest).status != read_status::end ||
        largest != static_cast<std::uint32_t>(kRecords)) {
      state.SkipWithError("the store did not read back whole");
      return;
    }
    benchmark::DoNotOptimize(largest);
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_largest_number)->Unit(benchmark::kMillisecond);

void BM_rewrite_all(benchmark::State& state) {
  const std::size_t bytes = folder().bytes();
  for (auto _ : state) {
    rewrite_tally tally;
    // The result is true when it holds a failure. Only record 1 goes to the step, which leaves it
    // unchanged; the other records are kept, so the time is that of passing the whole file
    // through.
    if (rewrite_store(
            1, [](material&) { return rewrite_action::write_record; },
            &tally) ||
        tally.matched != 1) {
      state.SkipWithError("the pass did not complete");
      return;
    }
  }
  // The store's size is counted once per pass, though a pass both reads and writes it.
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_rewrite_all)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pol

BENCHMARK_MAIN();

// A table of cases, each case a test of its own (TEST_P): its own fixture,
// its own skip with its reason, and a name of its own, so that `ctest -R`
// runs any one of them. A case is a struct whose first member is its
// `name`, unique within its table; its PrintTo prints that name, so that
// no test listing shows the struct's bytes.
#ifndef RUDIDI_TESTS_TABLE_CASE_H
#define RUDIDI_TESTS_TABLE_CASE_H

#include <gtest/gtest.h>

#include <string>

namespace fixture {

// A table's tests: the fixture `Base` with a case of type `Case`.
template <typename Base, typename Case>
class Table : public Base, public ::testing::WithParamInterface<Case> {};

// The case's name as a test name may spell it: each stretch of anything
// but letters and digits becomes one '_'.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case> &info) {
    const std::string text = info.param.name;
    std::string name;
    for (const char c : text) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain) {
            name += c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    return name;
}

} // namespace fixture

// The cases of `table` (a Table), as tests named "prefix/table.test/case".
#define RUDIDI_CASES(prefix, table, cases)                                                         \
    INSTANTIATE_TEST_SUITE_P(prefix, table, ::testing::ValuesIn(cases),                            \
                             fixture::case_name<table::ParamType>)

// What a test's listing prints of a case: its name.
#define RUDIDI_CASE_PRINTS_ITS_NAME(Case)                                                          \
    inline void PrintTo(const Case &c, std::ostream *os) {                                         \
        *os << c.name;                                                                             \
    }

#endif

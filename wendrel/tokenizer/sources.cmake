# The regular-expression wrapper, the tokenizer toolkit and token cleaning.
# Included from wendrel/CMakeLists.txt, so paths are relative to wendrel/.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)

target_sources(wendrel
  PRIVATE
    regex.cpp
    utils.cpp
    tokenizer/core.cpp
    tokenizer/pre_processors.cpp
    tokenizer/tokenizer_cases.cpp
    detail/utf8.cpp
    detail/utf8.hpp
  PUBLIC FILE_SET HEADERS FILES
    regex.hpp
    utils.hpp
    tokenizer/core.hpp
    tokenizer/pre_processors.hpp
    tokenizer/symbols.hpp
    tokenizer/tokenizer_cases.hpp
)
target_link_libraries(wendrel PRIVATE PkgConfig::PCRE2)

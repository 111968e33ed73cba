# The Word-document layer: the only sources that see libzip and pugixml.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
find_package(pugixml REQUIRED GLOBAL)

target_sources(tavimo_core PRIVATE docx.cpp)
target_link_libraries(tavimo_core PRIVATE PkgConfig::LIBZIP pugixml::pugixml)

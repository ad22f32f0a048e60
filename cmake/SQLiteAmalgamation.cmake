# SQLite built from its amalgamation (sqlite3.c, sqlite3.h in QM_SQLITE_AMALGAMATION) as a static
# library, for a toolchain that has no SQLite of its own (the mingw-w64 cross build; the script
# that makes that build fetches and checks the two files). It stands in for find_package(SQLite3):
# the same target name, SQLite::SQLite3.
#
# The options are those of the system libraries that matter to the reads database: serialized
# threading (the window's thread and the line sender's each have their own connection, the history
# window a third), WAL journals left in (the store switches to WAL when it opens), URI file names
# as Debian builds them, and FTS5 for the trigram index of the history's ASN / ID-SN filters.
# Nothing is left out that the store uses.
foreach(file IN ITEMS sqlite3.c sqlite3.h)
  if(NOT EXISTS ${QM_SQLITE_AMALGAMATION}/${file})
    message(FATAL_ERROR "QM_SQLITE_AMALGAMATION=${QM_SQLITE_AMALGAMATION} has no ${file}")
  endif()
endforeach()
enable_language(C)
add_library(qm_sqlite3 STATIC ${QM_SQLITE_AMALGAMATION}/sqlite3.c)
target_include_directories(qm_sqlite3 SYSTEM PUBLIC ${QM_SQLITE_AMALGAMATION})
target_compile_definitions(qm_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_USE_URI=1 SQLITE_ENABLE_COLUMN_METADATA SQLITE_MAX_SCHEMA_RETRY=25
                                              SQLITE_ENABLE_FTS5 SQLITE_OMIT_LOAD_EXTENSION)
# The amalgamation is third-party code, compiled as it comes, without our warnings.
set_target_properties(qm_sqlite3 PROPERTIES C_STANDARD 11 AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
target_compile_options(qm_sqlite3 PRIVATE $<IF:$<C_COMPILER_ID:MSVC>,/w,-w>)
if(NOT WIN32)
  target_link_libraries(qm_sqlite3 PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
endif()
add_library(SQLite::SQLite3 ALIAS qm_sqlite3)

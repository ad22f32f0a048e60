# qm738-tool db in the Windows build, where test_tool_db (db.cmake) is left out: that program
# starts the tool with fork and exec. A record list in a folder with a Chinese name goes into a
# database in another such folder (sqlite3 opens the UTF-8 path as a wide one), once only, and
# comes back out through query and stats.
if(WIN32 AND TARGET qm_database)
  set(db_work ${CMAKE_CURRENT_BINARY_DIR}/db-cases)
  file(MAKE_DIRECTORY ${db_work})
  add_test(NAME test_tool.DbImportQueryStatsInChineseFolders WORKING_DIRECTORY ${db_work} COMMAND sh -c
    "rm -rf 旧记录 数据 && mkdir -p '旧记录/QM-738 Records' &&
     printf 'AAA11111111X\\r\\nBBB22222222Y\\r\\n' > '旧记录/QM-738 Records/2024-05-01.TXT' &&
     '${tool}' db import 旧记录 --data-dir 数据 --bench 工位1 --json &&
     '${tool}' db import 旧记录 --data-dir 数据 --bench 工位1 --json &&
     '${tool}' db query --data-dir 数据 --bench 工位1 &&
     '${tool}' db stats --data-dir 数据 --json && test -s '数据/QM-738 Records/reads.db'")
  set_tests_properties(test_tool.DbImportQueryStatsInChineseFolders PROPERTIES PASS_REGULAR_EXPRESSION
    "^{\"folder\":\"旧记录/QM-738 Records\",\"database\":\"数据/QM-738 Records/reads.db\",\"bench\":\"工位1\",\"imported\":2,[^\n]*\n{[^\n]*\"imported\":0,[^\n]*\"daysAlreadyImported\":1,[^\n]*\n时间 +ASN +IC方案 +打印 +工位 +ID-SN\n2024-05-01 00:00:00 +BBB22222222Y +否 +工位1 *\n2024-05-01 00:00:00 +AAA11111111X +否 +工位1 *\n{\"day\":\"2024-05-01\",\"total\":2,[^\n]*\n{\"total\":2,[^\n]*\"unsent\":2}\n$")
  if(NOT TARGET qm738-tool-line)
    # A build without line mode says so for the commands that need the shared server.
    add_test(NAME test_tool.DbSyncSaysNoLineMode COMMAND sh -c "'${tool}' db sync 2>&1; test $? -eq 1")
    set_tests_properties(test_tool.DbSyncSaysNoLineMode PROPERTIES
      PASS_REGULAR_EXPRESSION "^qm738-tool db sync: 此版本不含共享数据库（PostgreSQL）的支持\n$")
  endif()
endif()

# Precompiled Qt and standard headers: most of a file's compile time here
# goes into parsing the same Qt headers again. Each kind of header set is
# compiled once, by a small donor library, and reused by every target of
# that kind. A donor links what its users link, so that it sees the same
# Qt module macros (QtTest's header changes with them) and the same flags;
# a mismatch is a warning (-Winvalid-pch) that CI turns into an error.
#
# The project's own headers never go in: the layering include roots still
# decide what each file may include. A Qt include a file forgot is hidden
# by the precompiled set, but not from clang-tidy, which CI runs over every
# source file without it.
#
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them.

set(QUORVAMEL_PCH_CORE
    <algorithm> <array> <chrono> <cstdint> <functional> <memory> <optional>
    <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonDocument>
    <QJsonObject> <QList> <QObject> <QSet> <QString> <QStringList> <QTimer>)
set(QUORVAMEL_PCH_NETWORK ${QUORVAMEL_PCH_CORE} <QSslSocket> <QTcpServer> <QTcpSocket>)
set(QUORVAMEL_PCH_WIDGETS
    ${QUORVAMEL_PCH_NETWORK} <QAction> <QApplication> <QComboBox> <QGroupBox> <QLineEdit>
    <QMenu> <QMouseEvent> <QPlainTextEdit> <QPushButton> <QTreeView> <QWidget>)
set(QUORVAMEL_PCH_TEST_ONLY <QProcess> <QSignalSpy> <QTemporaryDir> <QTest>)
set(QUORVAMEL_PCH_TEST ${QUORVAMEL_PCH_NETWORK} ${QUORVAMEL_PCH_TEST_ONLY})
set(QUORVAMEL_PCH_TEST_WIDGETS ${QUORVAMEL_PCH_WIDGETS} ${QUORVAMEL_PCH_TEST_ONLY})

set(QUORVAMEL_PCH_DIR ${CMAKE_CURRENT_LIST_DIR})

# quorvamel_pch_donor(NAME HEADERS LINKS...): an empty library that
# compiles the header set once. Qt builds everything with -fPIC, so
# libraries and executables can share it. It sits in the folder of its
# users: QtTest's macros name that folder.
function(quorvamel_pch_donor name headers)
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  add_library(${name} STATIC ${QUORVAMEL_PCH_DIR}/pch_donor.cpp)
  target_link_libraries(${name} PRIVATE ${ARGN})
  # Every user gets -pthread through libsecret's flags.
  target_compile_options(${name} PRIVATE -pthread)
  target_precompile_headers(${name} PRIVATE ${${headers}})
endfunction()

# quorvamel_reuse_pch(DONOR TARGET...): the targets include the donor's set.
function(quorvamel_reuse_pch donor)
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  foreach(target ${ARGN})
    target_precompile_headers(${target} REUSE_FROM ${donor})
    # A program whose source includes its own moc output gets an empty
    # moc file from AUTOMOC; loading the set for it costs more than it saves.
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set_source_files_properties(
        ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

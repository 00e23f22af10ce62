# What keeps a cold build of the sanitizer test tree short on a small machine: shared precompiled
# headers, unity builds of the test and benchmark targets, line tables instead of full debug
# information in the sanitizer build, and mold as the linker where it is installed.

include(CheckLinkerFlag)

# Each link of an AddressSanitizer test binary with full debug information takes the system
# linker many seconds; mold does it in a fraction. Falls back to the default where mold is absent.
check_linker_flag(CXX "-fuse-ld=mold" ORBELLE_HAVE_MOLD)
if(ORBELLE_HAVE_MOLD)
    add_link_options(-fuse-ld=mold)
endif()

# The headers nearly every translation unit of the app reads: Qt's widest and the standard
# library's. Made once on the lowest floor that has them all, used by every floor above it.
set(ORBELLE_APP_PCH_HEADERS
    <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash>
    <QtCore/QSet> <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QUuid> <QtCore/QUrl>
    <QtCore/QFile> <QtCore/QDir> <QtCore/QFileInfo> <QtCore/QPointer> <QtCore/QTimer>
    <QtCore/QThread> <QtCore/QThreadPool> <QtCore/QMutex> <QtCore/QJsonObject> <QtCore/QJsonArray>
    <QtCore/QJsonDocument> <QtCore/QLoggingCategory> <QtCore/QVariantAnimation>
    <QtGui/QColor> <QtGui/QFont> <QtGui/QFontMetrics> <QtGui/QImage> <QtGui/QPixmap>
    <QtGui/QPainter> <QtGui/QPainterPath> <QtGui/QGuiApplication> <QtGui/QScreen>
    <QtGui/QKeyEvent> <QtGui/QMouseEvent>
    <QtWidgets/QApplication> <QtWidgets/QWidget> <QtWidgets/QLabel> <QtWidgets/QAbstractButton>
    <QtWidgets/QPushButton> <QtWidgets/QVBoxLayout> <QtWidgets/QHBoxLayout> <QtWidgets/QMenu>
    <QtWidgets/QLineEdit> <QtWidgets/QScrollArea> <QtWidgets/QScrollBar>
    <algorithm> <array> <atomic> <chrono> <cmath> <functional> <map> <memory> <mutex>
    <optional> <string> <utility> <vector>)

# Tests and benchmarks add GoogleTest, QtTest and the project's widest headers.
set(ORBELLE_TEST_PCH_HEADERS
    ${ORBELLE_APP_PCH_HEADERS}
    <QtCore/QCoreApplication> <QtCore/QTemporaryDir> <QtCore/QProcess> <QtTest/QSignalSpy>
    <QtTest/QTest> <gmock/gmock.h> <gtest/gtest.h>
    "${CMAKE_SOURCE_DIR}/Kit/Model/ClipboardItem.h"
    "${CMAKE_SOURCE_DIR}/App/Platform/UserDefaults.h"
    "${CMAKE_SOURCE_DIR}/App/Clipboard/ClipboardHistoryStore.h"
    "${CMAKE_SOURCE_DIR}/tests/support/TestPrinters.h")

# A precompiled header is used only by compilations that define the same macros as the one that
# made it (extra macros are fine while its headers don't test them). So each is made by a target of
# its own that carries the macros all its users share, and the users take it with REUSE_FROM.
function(orbelle_pch_owner name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINK;HEADERS")
    add_library(${name} OBJECT "${CMAKE_SOURCE_DIR}/cmake/pch.cpp")
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${name} PRIVATE orbelle_options ${arg_LINK})
    target_precompile_headers(${name} PRIVATE ${arg_HEADERS})
endfunction()

# `target` compiles its sources in unity batches: one batch per source folder, so that a file
# shares its translation unit only with its neighbours (whose file-local names must differ from
# its own), and adding a file elsewhere never regroups it.
function(orbelle_unity_build target)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # A fixture in a source's anonymous namespace is, for the compiler, one in an included file.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    get_target_property(sources ${target} SOURCES)
    get_target_property(target_source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${target_source_dir}" OUTPUT_VARIABLE absolute)
        cmake_path(GET absolute PARENT_PATH folder)
        file(RELATIVE_PATH group "${CMAKE_SOURCE_DIR}" "${folder}")
        string(MAKE_C_IDENTIFIER "${group}" group)
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
    endforeach()
endfunction()

# Windows only: the plug-in library QvtExp.dle of every host version this
# build makes (plugin/CMakeLists.txt), each driven under wine by qvthost.exe,
# the host program of the same version, built into the library's folder.
# The test of a version (qvtexp_test.sh) checks the library's exports and
# imports with objdump, then runs qvthost.exe, which checks that the library
# reports the version word written out below and exports with prompts
# suppressed and through the options dialog and the log window (label
# "display", one such test on the screen at a time, so that each picture
# shows its own window); when QVT_HOST_PLUGIN_SAMPLES names the plug-in's
# sample exporter of a Linux build (scripts/test.sh passes one), the files
# written with prompts suppressed must be the same bytes as that program's.
# Included by tests/CMakeLists.txt.
if(NOT (WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR AND QVT_MAX_PLUGIN_VERSIONS))
  return()
endif()

add_library(qvt_window_driver STATIC ${CMAKE_CURRENT_LIST_DIR}/window_driver.cpp)
target_include_directories(qvt_window_driver PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(qvt_window_driver PUBLIC gdi32)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(qvtexp_format pei-x86-64)
else()
  set(qvtexp_format pei-i386)
endif()
# The version word each library must report, written out here rather than
# taken from the headers the library is built with.
set(qvtexp_lib_version_8 0x1F401100)
set(qvtexp_lib_version_9 0x23281500)
set(qvtexp_lib_version_2009 0x2AF81900)
set(qvtexp_lib_version_2010 0x2EE02100)
set(QVT_HOST_PLUGIN_SAMPLES "" CACHE FILEPATH
    "plugin_samples built for the build machine: the plug-in's files there and here must be the same")
foreach(version ${QVT_MAX_PLUGIN_VERSIONS})
  if(NOT DEFINED qvtexp_lib_version_${version})
    message(FATAL_ERROR "no LibVersion word for 3ds Max ${version}")
  endif()
  set(folder ${CMAKE_BINARY_DIR}/qvtexp/max${version}-${QVT_PLUGIN_ARCH})
  set(host qvthost_v${version})
  add_executable(${host} ${CMAKE_CURRENT_LIST_DIR}/qvthost.cpp ${CMAKE_CURRENT_LIST_DIR}/../plugin/samples_util.cpp)
  target_include_directories(${host} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/.. ${PROJECT_SOURCE_DIR})
  target_link_libraries(${host} PRIVATE maxhost_v${version} qvt_window_driver)
  set_target_properties(${host} PROPERTIES OUTPUT_NAME qvthost RUNTIME_OUTPUT_DIRECTORY ${folder})
  add_dependencies(${host} qvtexp_v${version})
  set(name qvtexp_max${version}_${QVT_PLUGIN_ARCH})
  add_test(NAME ${name}
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/qvtexp_test.sh ${CMAKE_CROSSCOMPILING_EMULATOR} ${CMAKE_OBJDUMP}
                   ${qvtexp_format} ${folder} ${PROJECT_SOURCE_DIR}/examples/car_paint.tga
                   ${CMAKE_BINARY_DIR}/qvtexp-test/max${version}-${QVT_PLUGIN_ARCH}
                   ${qvtexp_lib_version_${version}} windows
                   ${QVT_HOST_PLUGIN_SAMPLES})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS display RESOURCE_LOCK screen)
endforeach()

# What `cmake --install` puts where (GNUInstallDirs). Three components, which the Debian
# packages follow (cmake/VexloPackage.cmake):
#   programs     vidod, vidod-convert, vexlo-transcode and their files in share/vexlo/, the
#                desktop entry, icons, software-centre entry, manual pages, shell completion
#   library      libvexlo.so.<major>
#   development  the public headers, libvexlo.so, libvexlo.a, the CMake package (Vexlo::vexlo)
#                and vexlo.pc
# The programs find their files in share/vexlo/ through vx::ProgramDataFolder; a private
# FFmpeg copy may go into share/vexlo/LibAV/.
include(CMakePackageConfigHelpers)

install(TARGETS vidod vidod-convert vexlo-transcode RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/language DESTINATION ${VX_INSTALL_DATADIR} COMPONENT programs
  FILES_MATCHING PATTERN "*.ini")
install(FILES ${PROJECT_SOURCE_DIR}/app/resources/watermark.png DESTINATION ${VX_INSTALL_DATADIR} COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/screenshots/main-window.png
  ${PROJECT_SOURCE_DIR}/docs/batch.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vidod-idaduvuvo COMPONENT programs)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/batch-parallel.sh
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vidod-idaduvuvo/examples COMPONENT programs)

install(TARGETS vexlo_shared EXPORT VexloTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
install(TARGETS vexlo_static EXPORT VexloTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vexlo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development FILES_MATCHING PATTERN "*.h")

set(VX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vexlo)
install(EXPORT VexloTargets NAMESPACE Vexlo:: DESTINATION ${VX_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VexloConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VexloConfig.cmake INSTALL_DESTINATION ${VX_CMAKE_DIR})
# 1.x packages keep the 1.x interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VexloConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VexloConfig.cmake ${PROJECT_BINARY_DIR}/VexloConfigVersion.cmake
  DESTINATION ${VX_CMAKE_DIR} COMPONENT development)

# vexlo.pc finds its prefix from where it lies, so an installed tree can move.
file(RELATIVE_PATH VX_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" VX_PC_PREFIX "${VX_PC_PREFIX}")
set(VX_PC_DL "")
if(CMAKE_DL_LIBS)
  set(VX_PC_DL "-l${CMAKE_DL_LIBS}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/vexlo.pc.in ${PROJECT_BINARY_DIR}/vexlo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vexlo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

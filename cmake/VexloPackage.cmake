# Debian packages through CPack (scripts/package.sh: `cpack -G DEB` in a Release build
# configured with CMAKE_INSTALL_PREFIX=/usr), one per install component:
#   vidod-idaduvuvo  the programs       libvexlo1  the shared library
#   libvexlo-dev     headers, static library, CMake package, vexlo.pc
# dpkg-shlibdeps finds what the programs link (Qt, libcurl, the C++ library). The FFmpeg
# libraries are opened at run time, so no tool can see them: they are named here, with the
# major versions of the headers the build used (those the loader asks for).
set(VX_FFMPEG_RUNTIME "")
foreach(lib avcodec avformat avfilter avutil swscale swresample avdevice postproc)
  string(TOUPPER ${lib} LIB)
  find_file(VX_${LIB}_VERSION_HEADER NAMES version_major.h version.h
    PATHS ${FFMPEG_HEADERS_INCLUDE_DIRS} /usr/include/${CMAKE_LIBRARY_ARCHITECTURE} /usr/include
    PATH_SUFFIXES lib${lib} NO_DEFAULT_PATH)
  file(STRINGS ${VX_${LIB}_VERSION_HEADER} major REGEX "#define LIB${LIB}_VERSION_MAJOR")
  string(REGEX REPLACE ".*MAJOR[ \t]+([0-9]+).*" "\\1" major "${major}")
  list(APPEND VX_FFMPEG_RUNTIME lib${lib}${major})
endforeach()
list(JOIN VX_FFMPEG_RUNTIME ", " VX_FFMPEG_DEPENDS)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vidod-idaduvuvo)
set(CPACK_PACKAGE_VENDOR Vexlo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Vexlo <support@vexlo.com>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://www.vexlo.com/vidod-idaduvuvo/)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs library development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # for the packages that hold a library with a SONAME
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME vidod-idaduvuvo)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION video)
# The desktop program draws its icons through Qt's SVG plug-ins, which nothing links either.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "${VX_FFMPEG_DEPENDS}, libqt6svg6")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS "xdg-utils, qt6-wayland")
# The example that spreads a library over machines (docs/batch.md) uses these.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS "parallel, rsync, python3")
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "desktop audio and video converter
Vexlo Vidod Idaduvuvo converts audio and video files with sixteen output
presets (MP3, AC-3, AAC, Ogg, WMA, MP2, WAV; video for phones, tablets,
portable players, Windows Media and AVI), two files at a time, with live
progress and a preview of the running conversion.

This package holds the desktop program vidod, the command-line converter
vidod-convert and the engine tool vexlo-transcode, which takes the option
words of the ffmpeg tool.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libvexlo${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "${VX_FFMPEG_DEPENDS}")
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "media component library on FFmpeg
The Vexlo library holds a transcoding engine driven by option text in the
vocabulary of the ffmpeg tool, encoder and decoder components, a picture
converter and video filters of its own. It opens the FFmpeg libraries at
run time.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvexlo-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libavformat-dev, libavutil-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "media component library on FFmpeg (development files)
The headers, the static library, the CMake package (find_package(Vexlo),
target Vexlo::vexlo) and the pkg-config file (vexlo) of the Vexlo library.")

include(CPack)

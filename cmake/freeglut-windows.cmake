# freeglut for the Windows cross-build. Debian packages no Windows freeglut, so
# the first configure builds one from Debian's own freeglut source, with the
# same toolchain, as a static library in the build tree; later configures reuse
# it. FREEGLUT_TARBALL names a freeglut source tarball to use instead (where
# apt-get cannot fetch one).
#
# Only the upstream tarball of the source package is fetched (apt still checks
# its hash): Debian's one patch changes the Linux library's soname, nothing on
# Windows, and a Debian 13 archive serves that tarball but not always the .dsc.

set(FREEGLUT_TARBALL "" CACHE FILEPATH "freeglut source tarball (empty: fetch Debian's)")
set(freeglut_dir ${CMAKE_BINARY_DIR}/freeglut)
set(freeglut_prefix ${freeglut_dir}/install)

function(freeglut_run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${freeglut_dir}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "freeglut for Windows: ${what} failed:\n${out}")
  endif()
endfunction()

if(NOT EXISTS ${freeglut_prefix}/lib/libglut.a)
  message(STATUS "Building freeglut for Windows in ${freeglut_dir}")
  file(REMOVE_RECURSE ${freeglut_dir})
  file(MAKE_DIRECTORY ${freeglut_dir}/apt/lists/partial)
  set(tarball ${FREEGLUT_TARBALL})
  if(NOT tarball)
    # A sources list of its own, so the system's apt configuration and caches
    # stay as they are.
    file(STRINGS /etc/os-release codename REGEX "^VERSION_CODENAME=")
    string(REPLACE "VERSION_CODENAME=" "" codename "${codename}")
    file(WRITE ${freeglut_dir}/apt/sources.list
         "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] "
         "http://deb.debian.org/debian ${codename} main\n")
    set(apt apt-get -q -o Dir::Etc::SourceList=${freeglut_dir}/apt/sources.list
        -o Dir::Etc::SourceParts=/dev/null -o Dir::State::Lists=${freeglut_dir}/apt/lists
        -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
    freeglut_run("apt-get update" ${apt} update)
    freeglut_run("apt-get source" ${apt} source --download-only --tar-only freeglut)
    file(GLOB tarball ${freeglut_dir}/freeglut_*.orig.tar.*)
  endif()
  freeglut_run("unpacking ${tarball}" ${CMAKE_COMMAND} -E tar xf ${tarball})
  file(GLOB source ${freeglut_dir}/freeglut-*/CMakeLists.txt)
  get_filename_component(source ${source} DIRECTORY)
  # FREEGLUT_REPLACE_GLUT: installed as GL/glut.h and libglut.a.
  freeglut_run("configuring" ${CMAKE_COMMAND} -S ${source} -B ${freeglut_dir}/build
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=${freeglut_prefix} -DFREEGLUT_BUILD_SHARED_LIBS=OFF
    -DFREEGLUT_BUILD_STATIC_LIBS=ON -DFREEGLUT_BUILD_DEMOS=OFF -DFREEGLUT_REPLACE_GLUT=ON)
  include(ProcessorCount)
  ProcessorCount(jobs)
  freeglut_run("building" ${CMAKE_COMMAND} --build ${freeglut_dir}/build --parallel ${jobs})
  freeglut_run("installing" ${CMAKE_COMMAND} --install ${freeglut_dir}/build)
endif()

# FindGLUT searches only under the toolchain's root paths, so the prefix
# becomes one of them.
list(APPEND CMAKE_FIND_ROOT_PATH ${freeglut_prefix})
find_package(GLUT REQUIRED)
# The static freeglut: its header must not ask for the DLL's imports, and it
# uses the multimedia timer (winmm) and GDI.
set_property(TARGET GLUT::GLUT APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS FREEGLUT_STATIC)
set_property(TARGET GLUT::GLUT APPEND PROPERTY INTERFACE_LINK_LIBRARIES winmm gdi32)

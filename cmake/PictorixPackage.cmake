# `make package`: one Debian package, build/pictorix_<version>_<arch>.deb, with the
# installed layout under /usr. Its dependencies are computed by dpkg-shlibdeps.
# The JPEG 2000 module stays in this package: its library (libopenjp2-7, BSD
# licensed, a few hundred kilobytes) is neither heavy nor at odds with the GPL, and
# the JP2 output format is part of the format table the programs offer. The same
# holds for the WebP module (libwebp, BSD licensed); the other codec modules are
# packaged when they are built (cmake/PictorixInstall.cmake).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pictorix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Pictorix developers")
set(CPACK_PACKAGE_CONTACT "Pictorix developers <support@pictorix.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch picture converter and editor")
set(CPACK_PACKAGE_DESCRIPTION
    "Pictorix converts and edits many pictures in one run: it reads BMP, JPEG, PNG,\n\
GIF, TIFF, Targa, PCX, icons, metafiles, JPEG 2000, Photoshop and more, applies\n\
a list of actions (rotate, resize, crop, tone, blur, watermarks) and writes\n\
seventeen output formats (WebP, AVIF, HEIC and JPEG XL through codec modules)\n\
under names made from a template.\n\
.\n\
The package holds the desktop wizard (pictorix, Qt 6) and the same conversion\n\
without a window for scripts (pictorix-batch), with English, German and French\n\
texts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Pictorix developers <support@pictorix.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://pictorix.github.io/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window needs a Qt platform plugin, which no library links; text watermarks
# find "Arial" as Liberation Sans, and the help page opens with xdg-open.
if(TARGET pictorix)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, xdg-utils")
include(CPack)

# Read by cpack before it packages: the package goes to the directory given
# with -B (or the current one) and nothing else does. cpack stages the files
# it packages under its package directory; that directory becomes one in the
# build tree, where the staging tree stays out of the way.
set(CPACK_OUTPUT_FILE_PREFIX "${CPACK_PACKAGE_DIRECTORY}")
set(CPACK_PACKAGE_DIRECTORY "${CPACK_TARSEL_STAGING_DIR}")

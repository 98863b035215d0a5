# Installs the web interface's npm packages (npm ci in UI_DIR) unless an install newer than the lock
# file is there already: npm ci writes node_modules/.package-lock.json last, which marks a finished
# install. The build runs this before building the interface, so a plain CMake build needs no step
# of its own first, and a build after scripts/test.sh or scripts/run.sh installs nothing again.
set(installed ${UI_DIR}/node_modules/.package-lock.json)
if(EXISTS ${installed} AND NOT ${UI_DIR}/package-lock.json IS_NEWER_THAN ${installed})
    # The build checks by this file's time: it is no older than what asked for the check.
    file(TOUCH_NOCREATE ${installed})
    return()
endif()
message(STATUS "Installing the web interface's npm packages")
execute_process(COMMAND npm ci --no-audit --no-fund --loglevel=error WORKING_DIRECTORY ${UI_DIR}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR} (status ${status}). Check that Node.js 20 or later and npm "
                        "are installed and that the npm registry can be reached, then build again.")
endif()

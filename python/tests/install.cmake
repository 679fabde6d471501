# A fresh virtual environment with the wheel installed from its file alone.
# It sees the system's packages (Debian's numpy, pandas, statsmodels, pytest)
# and fetches nothing.
# Usage: cmake -DPYTHON=... -DVENV=... -DWHEEL=... -P install.cmake
file(REMOVE_RECURSE ${VENV})
execute_process(COMMAND ${PYTHON} -m venv --system-site-packages ${VENV}
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${VENV}/bin/python -m pip install --no-index --no-cache-dir
                        --disable-pip-version-check --quiet ${WHEEL}
                COMMAND_ERROR_IS_FATAL ANY)

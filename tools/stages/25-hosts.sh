# The host-language examples of examples/hosts against the Linux shared
# library (hosts preset, build/linux): C (also in a process that unmasked
# floating-point exceptions), C# under Mono, Free Pascal in its default and
# Delphi modes, Python.  Each prints examples/hosts/regfit_host.expected.
# The Windows DLLs' hosts run in the windows stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/lib.sh
need_base_packages
need_packages libgsl-dev libcli11-dev nlohmann-json3-dev  # as the linux stage
need_packages mono-mcs mono-runtime fp-compiler fp-units-rtl python3
cmake --workflow --preset hosts

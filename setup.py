"""Builds the extension qmt3642._core with the project's own CMake build.

pyproject.toml holds the package's metadata; this adds the version, read from
project() in CMakeLists.txt, and a build_ext step that configures CMake with
only the module (no tests, benchmarks or fuzzer), builds its target and puts
it, with the version file the build writes, into setuptools' build folder.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent


def project_version() -> str:
    text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"^project\(\s*\S+\s+VERSION\s+([0-9][0-9.]*)", text, re.MULTILINE)
    if not match:
        sys.exit("setup.py: CMakeLists.txt has no project() with a VERSION")
    return match.group(1)


class CMakeExtension(Extension):
    """An extension that CMake's target `target` builds."""

    def __init__(self, name: str, target: str):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        if not isinstance(ext, CMakeExtension):
            super().build_extension(ext)
            return
        package_dir = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        build_dir = Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake",
            "-S", str(SOURCE),
            "-B", str(build_dir),
            f"-DCMAKE_BUILD_TYPE={'Debug' if self.debug else 'Release'}",
            f"-DPython3_EXECUTABLE={sys.executable}",
            f"-DTEST_FILES_PYTHON_PACKAGE_DIR={package_dir}",
            "-DTEST_FILES_PYTHON=ON",
            "-DTEST_FILES_BUILD_TESTS=OFF",
            "-DTEST_FILES_BUILD_BENCH=OFF",
            "-DTEST_FILES_FUZZ=OFF",
        ]
        # CMAKE_ARGS adds to the configuration, as in pybind11's CMake example
        # (e.g. CMAKE_ARGS=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache).
        configure += [item for item in os.environ.get("CMAKE_ARGS", "").split(" ") if item]
        # Ninja, as the presets, where it is installed and no other is asked for.
        if "CMAKE_GENERATOR" not in os.environ and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        build = ["cmake", "--build", str(build_dir), "--target", ext.target]
        # Ninja uses every core unless told; other generators are told here.
        if self.parallel:
            build += ["--parallel", str(self.parallel)]
        elif "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            build += ["--parallel", str(os.cpu_count() or 1)]
        subprocess.run(configure, check=True)
        subprocess.run(build, check=True)

    def copy_extensions_to_source(self) -> None:
        # pip install -e: the version file the build wrote beside the
        # extension goes into the sources' package with it.
        super().copy_extensions_to_source()
        build_py = self.get_finalized_command("build_py")
        for ext in self.extensions:
            package = ext.name.rpartition(".")[0]
            written = Path(self.build_lib, *package.split("."), "_version.py")
            if written.exists():
                self.copy_file(str(written), str(Path(build_py.get_package_dir(package), "_version.py")))


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("qmt3642._core", target="qmt3642_core")],
    cmdclass={"build_ext": CMakeBuild},
)

#!/usr/bin/python3
"""Tests of check_layers.py over tiny trees made for each case."""

import contextlib
import io
import os
import sys
import tempfile
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402


class LayerCheckTest(unittest.TestCase):
    # A small tree that keeps the layers: every folder a unit.
    BASE = {
        "libs/common/base/CMakeLists.txt": "",
        "libs/common/base/error.h": "#pragma once\n",
        "libs/common/log/CMakeLists.txt": "",
        "libs/common/log/log.h": '#include "libs/common/base/error.h"\n#include <string>\n',
        "libs/store/CMakeLists.txt": "",
        "libs/store/db.h": '#include "libs/common/base/error.h"\n',
        "libs/store/model/CMakeLists.txt": "",
        "libs/store/model/row.h": '#include "libs/store/db.h"\n',
        "libs/store/model/rest/method.h": '#include "libs/store/model/row.h"\n',
        "api/CMakeLists.txt": "",
        "api/runtime/bind.h": '#include "api/gen/ops.h"\n#include "libs/common/log/log.h"\n',
        "libs/core/CMakeLists.txt": "",
        "libs/core/adapter.h": '#include "libs/store/model/row.h"\n#include "api/runtime/bind.h"\n',
        "libs/brokers/mapper/CMakeLists.txt": "",
        "libs/brokers/mapper/map.h": '#include "libs/core/adapter.h"\n',
        "libs/brokers/redis/CMakeLists.txt": "",
        "libs/brokers/redis/service.h": '#include "libs/brokers/mapper/map.h"\n',
        "libs/brokers/nats/CMakeLists.txt": "",
        "libs/brokers/nats/service.h": '#include "libs/core/adapter.h"\n',
        "apps/zevu/CMakeLists.txt": "",
        "apps/zevu/compose/compose.cc": '#include "libs/brokers/redis/service.h"\n#include "libs/brokers/nats/service.h"\n',
        "tests/CMakeLists.txt": "",
        "tests/wide_test.cc": '#include "apps/zevu/compose/compose.cc"\n',
        "libs/common/base/error_test.cc": '#include "libs/store/db.h"\n',
        "libs/core/testing/fixture.h": '#include "apps/zevu/compose/compose.cc"\n',
    }

    def run_check(self, extra=None, allowed=None):
        files = dict(self.BASE)
        files.update(extra or {})
        with mock.patch.object(check_layers, "FAMILY_NAMES_ALLOWED", allowed or {}):
            return self.run_tree(files)

    def run_tree(self, files):
        with tempfile.TemporaryDirectory() as root:
            for rel, text in files.items():
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as f:
                    f.write(text)
            out = io.StringIO()
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
                rc = check_layers.main(["--root", root])
            return rc, out.getvalue()

    def test_a_tree_that_keeps_the_layers_passes(self):
        rc, out = self.run_check()
        self.assertEqual(rc, 0, out)
        self.assertIn("layers kept", out)

    def test_a_planted_upward_include_fails(self):
        rc, out = self.run_check({"libs/common/log/sink.cc": '#include "libs/store/db.h"\n'})
        self.assertEqual(rc, 1)
        self.assertIn('libs/common/log/sink.cc:1: "libs/store/db.h": libs/common/log (common) may not include '
                      "libs/store (store)", out)

    def test_each_layer_is_kept_from_the_ones_above(self):
        cases = [
            ("libs/store/db.cc", "api/runtime/bind.h", "libs/store (store) may not include api (api)"),
            ("api/runtime/bind.cc", "libs/core/adapter.h", "api (api) may not include libs/core (core)"),
            ("libs/core/registry.cc", "libs/brokers/redis/service.h",
             "libs/core (core) may not include libs/brokers/redis (domain)"),
            ("libs/brokers/redis/client.cc", "apps/zevu/compose/compose.cc",
             "libs/brokers/redis (domain) may not include apps/zevu (apps)"),
        ]
        for path, include, fault in cases:
            with self.subTest(path=path):
                rc, out = self.run_check({path: f'#include "{include}"\n'})
                self.assertEqual(rc, 1, out)
                self.assertIn(fault, out)

    def test_a_family_includes_no_other_family(self):
        rc, out = self.run_check({"libs/brokers/redis/handler.cc": '#include "libs/brokers/nats/service.h"\n'})
        self.assertEqual(rc, 1)
        self.assertIn("broker family redis may not include family nats", out)
        rc, out = self.run_check({"libs/brokers/mapper/all.cc": '#include "libs/brokers/nats/service.h"\n'})
        self.assertEqual(rc, 1)
        self.assertIn("shared folder mapper may not include family nats", out)

    def test_the_scenario_engine_reaches_no_family_but_through_the_core(self):
        engine = {"libs/workflow/CMakeLists.txt": "",
                  "libs/workflow/reader/CMakeLists.txt": ""}
        cases = [
            ("libs/workflow/engine.cc", "libs/brokers/redis/service.h", "broker family redis"),
            ("libs/workflow/reader/read.cc", "libs/brokers/nats/service.h", "broker family nats"),
        ]
        for path, include, family in cases:
            with self.subTest(path=path):
                rc, out = self.run_check({**engine, path: f'#include "{include}"\n'})
                self.assertEqual(rc, 1, out)
                self.assertIn(f'{path}:1: "{include}": libs/workflow may not include {family}', out)
        # The core, the shared broker folders and a test of the engine may.
        rc, out = self.run_check({
            **engine,
            "libs/workflow/engine.cc": '#include "libs/core/adapter.h"\n#include "libs/brokers/mapper/map.h"\n',
            "libs/workflow/engine_test.cc": '#include "libs/brokers/redis/service.h"\n',
        })
        self.assertEqual(rc, 0, out)

    def test_a_circle_between_folders_of_one_layer_fails(self):
        rc, out = self.run_check({
            "libs/common/base/uses_log.h": '#include "libs/common/log/log.h"\n',
        })
        self.assertEqual(rc, 1)
        self.assertIn("circle between libs/common/base, libs/common/log:", out)
        self.assertIn('libs/common/base/uses_log.h:1: "libs/common/log/log.h": libs/common/base -> libs/common/log', out)

    def test_a_longer_circle_is_found_too(self):
        rc, out = self.run_check({
            "libs/common/json/CMakeLists.txt": "",
            "libs/common/json/a.h": '#include "libs/common/log/log.h"\n',
            "libs/common/base/b.h": '#include "libs/common/json/a.h"\n',
        })
        self.assertEqual(rc, 1)
        self.assertIn("circle between libs/common/base, libs/common/json, libs/common/log:", out)

    def test_relative_includes_resolve_and_subfolders_belong_to_their_unit(self):
        rc, out = self.run_check({
            "libs/store/model/rest/extra.h": '#include "method.h"\n#include "../row.h"\n',
            "libs/common/log/local.cc": '#include "log.h"\n#include "gtest/gtest.h"\n',
        })
        self.assertEqual(rc, 0, out)
        rc, out = self.run_check({"libs/store/local.cc": '#include "../core/adapter.h"\n'})
        self.assertEqual(rc, 1)
        self.assertIn("libs/store (store) may not include libs/core (core)", out)

    def test_a_family_is_named_only_in_its_folder_tests_generated_code_and_registries(self):
        named = 'auto t = "REDIS";\n'
        kept = {
            "libs/brokers/redis/register.cc": named,
            "libs/brokers/redis/steps/one.cc": 'auto k = core::BrokerType::kRedis;\n',
            "libs/core/registry_test.cc": named,
            "libs/core/testing/families.h": named,
            "api/gen/types.h": named,
            "libs/store/model/broker.h": 'inline constexpr std::string_view kBrokerRedis = "REDIS";\n',
            # Comments and other words are no names.
            "libs/core/steps.h": '// "REDIS" and BrokerType::kRedis\n/* "NATS" */ auto u = "https://x"; auto w = "REDISMQ_";\n',
        }
        rc, out = self.run_check(kept)
        self.assertEqual(rc, 0, out)
        cases = [
            ("libs/core/templates.cc", 'int a;\nauto t = "REDIS";\n', '2: "REDIS": names broker family redis'),
            ("libs/workflow/send.cc", "if (t == core::BrokerType::kNats) {}\n", "1: BrokerType::kNats: names broker family nats"),
            ("libs/store/rows.cc", "return kBrokerRedis;\n", "1: kBrokerRedis: names broker family redis"),
            ("libs/brokers/nats/steps.cc", 'auto t = "REDIS";\n', '1: "REDIS": names broker family redis'),
            ("libs/brokers/mapper/all.cc", 'auto t = R"(x)"; auto u = "NATS";\n', '1: "NATS": names broker family nats'),
        ]
        for path, text, fault in cases:
            with self.subTest(path=path):
                rc, out = self.run_check({path: text})
                self.assertEqual(rc, 1, out)
                self.assertIn(f"{path}:{fault} outside its folder (libs/brokers/", out)

    def test_the_allow_list_lets_named_files_be_and_only_shrinks(self):
        extra = {"libs/core/templates.cc": 'auto t = "REDIS";\n'}
        rc, out = self.run_check(extra, allowed={"libs/core/templates.cc": {"redis"}})
        self.assertEqual(rc, 0, out)
        rc, out = self.run_check(extra, allowed={"libs/core/templates.cc": {"redis", "nats"}})
        self.assertEqual(rc, 1, out)
        self.assertIn("libs/core/templates.cc: no longer names broker family nats: take it off FAMILY_NAMES_ALLOWED",
                      out)

    def test_a_test_step_kind_is_named_only_in_its_folder(self):
        kind = {
            "tests/step_kinds/CMakeLists.txt": "",
            "tests/step_kinds/echo/CMakeLists.txt": "",
            "tests/step_kinds/echo/echo.h": 'inline constexpr auto kType = "ECHO";\n',
            "tests/step_kinds/echo/echo_test.cc": 'auto g = R"({"type":"ECHO"})";\n',
            # Comments and longer texts are no names.
            "libs/workflow/walk.cc": '// "ECHO"\nauto t = "ECHO: not configured"; auto u = "ECHOES";\n',
        }
        rc, out = self.run_check(kind)
        self.assertEqual(rc, 0, out)
        cases = [
            ("libs/workflow/walk.cc", 'int a;\nif (t == "ECHO") {}\n'),
            ("tests/scenario_test.cc", 'auto g = R"({"nodes":[{"type":"ECHO"}]})";\n'),
            ("tests/step_kinds/other/other.cc", 'auto t = "ECHO";\n'),
        ]
        for path, text in cases:
            with self.subTest(path=path):
                rc, out = self.run_check({**kind, path: text})
                self.assertEqual(rc, 1, out)
                self.assertIn(f"{path}:", out)
                self.assertIn(': "ECHO": names the tests\' step kind echo outside its folder (tests/step_kinds/echo)',
                              out)


if __name__ == "__main__":
    unittest.main()

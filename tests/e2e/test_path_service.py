"""The path service from the chat page: folders by number against a test HOME whose
user-dirs.dirs names Vietnamese folders, path arithmetic, and what a hostile page
sends to leave the resource folder."""

import os

from harness import page

ID = "app.kelvora.desktop"
CODES = ", ".join(str(code) for code in range(1, 24))

CHECKS = """
<script>
  const call = (command, args) => window.__BRIDGE_INTERNALS__.invoke(`plugin:path|${command}`, args)
    .then((value) => ({ ok: value }), (error) => ({ error: String(error) }));

  addEventListener("DOMContentLoaded", async () => {
    const folders = {};
    for (let code = 0; code <= 24; code++) {
      folders[code] = await call("resolve_directory", { directory: code });
    }
    report("folders", folders);

    const escapes = {};
    for (const path of ["/", "..", "../../etc/passwd", "a/../../b", "..\\\\..\\\\x"]) {
      const answer = await call("resolve_directory", { directory: 11, path });
      const normal = "ok" in answer ? await call("normalize", { path: answer.ok }) : null;
      escapes[path] = { answer, normal };
    }
    report("escapes", escapes);

    report("arithmetic", {
      normalize: await call("normalize", { path: "Tài liệu/./bài 1/../bài 2/" }),
      join: await call("join", { paths: ["Tài liệu", "bài 1/"] }),
      resolve: await call("resolve", { paths: ["bài", "../tập"] }),
      dirname: await call("dirname", { path: "/" }),
      extname: await call("extname", { path: ".profile" }),
      basename: await call("basename", { path: "/x/báo cáo.pdf", ext: ".pdf" }),
      isAbsolute: await call("is_absolute", { path: "/x" }),
      below: await call("resolve_directory", { directory: 6, path: "bài 1.txt" }),
      asText: await call("resolve_directory", { directory: "6" }),
      negative: await call("resolve_directory", { directory: -1 }),
    });
  });
</script>
"""


def invalid_code(given):
    return {"error": "invalid args `directory` for command `resolve_directory`: "
                     f"invalid value: {given}, expected one of: {CODES}"}


def write_user_dirs(home, entries):
    lines = ["# written by the test, in the form xdg-user-dirs-update writes"]
    lines += [f'XDG_{name}_DIR="{value}"' for name, value in entries.items()]
    (home / ".config/user-dirs.dirs").write_text("\n".join(lines) + "\n", encoding="utf-8")


def test_folders_and_arithmetic_from_the_page(launch, server, home, tmp_path, binary):
    shared = tmp_path / "chung" / "Mẫu"
    write_user_dirs(home, {
        "DESKTOP": "$HOME/Màn hình nền",
        "DOCUMENTS": "$HOME/Tài liệu",
        "DOWNLOAD": "$HOME/Tải xuống",
        "MUSIC": "$HOME/Nhạc",
        "PICTURES": "$HOME/Hình ảnh",
        "VIDEOS": "$HOME/Video",
        "TEMPLATES": str(shared),
    })  # no PUBLICSHARE entry: home/Public
    temp = tmp_path / "tạm thời"
    temp.mkdir()
    server.serve("/chat", page("", CHECKS))
    launch(env={"TMPDIR": str(temp), "XDG_RUNTIME_DIR": None, "XDG_STATE_HOME": None})

    h = str(home)
    # A run from the build tree keeps its resources beside the executable.
    resources = str(binary.parent)
    expected = {
        "0": invalid_code(0),
        "1": f"{h}/Nhạc", "2": f"{h}/.cache", "3": f"{h}/.config",
        "4": f"{h}/.local/share", "5": f"{h}/.local/share", "6": f"{h}/Tài liệu",
        "7": f"{h}/Tải xuống", "8": f"{h}/Hình ảnh", "9": f"{h}/Public", "10": f"{h}/Video",
        "11": resources, "12": str(temp), "13": f"{h}/.config/{ID}",
        "14": f"{h}/.local/share/{ID}", "15": f"{h}/.local/share/{ID}",
        "16": f"{h}/.cache/{ID}", "17": f"{h}/.local/state/{ID}/logs",
        "18": f"{h}/Màn hình nền", "19": f"{h}/.local/bin", "20": f"{h}/.local/share/fonts",
        "21": h, "22": {"error": "unknown path"}, "23": str(shared),
        "24": invalid_code(24),
    }
    expected = {k: v if isinstance(v, dict) else {"ok": v} for k, v in expected.items()}
    folders = server.wait_for("folders")
    assert folders == expected

    escapes = server.wait_for("escapes")
    assert {path: seen["answer"] for path, seen in escapes.items()} == {
        "/": {"ok": f"{resources}/_root_"},
        "..": {"ok": f"{resources}/_up_"},
        "../../etc/passwd": {"ok": f"{resources}/_up_/_up_/etc/passwd"},
        "a/../../b": {"ok": f"{resources}/a/_up_/_up_/b"},
        "..\\..\\x": {"ok": f"{resources}/..\\..\\x"},
    }
    for path, seen in escapes.items():
        assert seen["normal"]["ok"].startswith(resources + "/"), path

    arithmetic = server.wait_for("arithmetic")
    assert arithmetic == {
        "normalize": {"ok": "Tài liệu/bài 2/"},
        "join": {"ok": "Tài liệu/bài 1"},
        "resolve": {"ok": os.path.join(os.getcwd(), "tập")},
        "dirname": {"error": "path does not have a parent"},
        "extname": {"error": "path does not have an extension"},
        "basename": {"ok": "báo cáo"},
        "isAbsolute": {"ok": True},
        "below": {"ok": f"{h}/Tài liệu/bài 1.txt"},
        "asText": {"error": "invalid args `directory` for command `resolve_directory`: "
                            'invalid type: string "6", expected u16'},
        "negative": {"error": "invalid args `directory` for command `resolve_directory`: "
                              "invalid value: integer `-1`, expected u16"},
    }


# A folder name that is not UTF-8 (a user-dirs entry or a variable written in a
# legacy encoding) answers an error, never a path with replacement characters; an
# empty TMPDIR is /tmp, not the current directory.
def test_unreadable_folder_names_and_an_empty_tmpdir(launch, server, home):
    (home / ".config/user-dirs.dirs").write_bytes(
        b'XDG_MUSIC_DIR="$HOME/Nh\xe1c"\nXDG_DOCUMENTS_DIR="$HOME/T\xc3\xa0i li\xe1\xbb\x87u"\n')
    state = f"{home}/tr\udce1ng th\udce1i"  # the byte E1 alone, twice
    server.serve("/chat", page("", CHECKS))
    launch(env={"TMPDIR": "", "XDG_STATE_HOME": state})

    folders = server.wait_for("folders")
    assert folders["1"] == {"error": f"the path `{home}/Nh\ufffdc` is not valid UTF-8"}
    assert folders["6"] == {"ok": f"{home}/Tài liệu"}
    assert folders["17"] == {
        "error": f"the path `{home}/tr\ufffdng th\ufffdi/{ID}/logs` is not valid UTF-8"}
    assert folders["12"] == {"ok": "/tmp"}
    assert folders["22"] == {"ok": f"{home}/.runtime"}


# Folders from a hostile environment are answered only as absolute, normalised
# folders: a climbing user-dirs entry is normalised, and a folder that is a file, or
# would sit below one, is the unknown folder.
def test_folders_from_a_hostile_environment(launch, server, home, tmp_path):
    notes = home / "ghi chú.txt"
    notes.write_text("không phải thư mục\n", encoding="utf-8")
    runtime = tmp_path / "runtime"
    runtime.write_text("", encoding="utf-8")
    write_user_dirs(home, {"DOWNLOAD": "$HOME/../../../../etc", "MUSIC": f"{notes}/Nhạc",
                           "DOCUMENTS": "$HOME/./Tài liệu//"})
    server.serve("/chat", page("", CHECKS))
    unknown = {"error": "unknown path"}

    app = launch(env={"XDG_RUNTIME_DIR": str(runtime), "TMPDIR": str(notes),
                      "XDG_STATE_HOME": "trạng thái"})
    folders = server.wait_for("folders")
    assert folders["7"] == {"ok": os.path.normpath(f"{home}/../../../../etc")}
    assert folders["1"] == unknown
    assert folders["6"] == {"ok": f"{home}/Tài liệu"}
    assert folders["12"] == unknown
    assert folders["22"] == unknown
    assert folders["17"] == {"ok": f"{home}/.local/state/{ID}/logs"}
    assert folders["21"] == {"ok": str(home)}
    app.stop()

    # A home that is a file: nothing below it is a folder.
    launch(env={"HOME": str(notes)})
    folders = server.wait_for("folders", count=2)
    for code in ("21", "9", "19"):
        assert folders[code] == unknown, code
    assert folders["4"] == {"ok": f"{home}/.local/share"}

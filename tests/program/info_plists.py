"""Info.plist files of the shapes that real applications ship, written by Python's own writer.

Each real-shaped file comes with the size range that it must fall in, so that a change here
cannot quietly make it smaller or larger than the shape it stands for.
"""

import plistlib
from dataclasses import dataclass

KB = 1000

# What a source editor opens, as (extensions, content type).
SOURCE_KINDS = [
    (["c", "h"], "public.c-source"),
    (["cc", "cpp", "cxx", "hpp"], "public.c-plus-plus-source"),
    (["m", "mm"], "public.objective-c-source"),
    (["py", "pyw", "pyi"], "public.python-script"),
    (["rb", "rake", "gemspec"], "public.ruby-script"),
    (["sh", "bash", "zsh"], "public.shell-script"),
    (["js", "mjs", "cjs"], "public.javascript-source"),
    (["json", "jsonc"], "public.json"),
    (["yml", "yaml"], "public.yaml"),
    (["toml"], "public.toml"),
    (["md", "markdown"], "public.markdown"),
    (["txt", "text"], "public.plain-text"),
    (["xml", "xsd", "xsl"], "public.xml"),
    (["html", "htm", "xhtml"], "public.html"),
    (["css", "scss", "less"], "public.css"),
    (["go"], "public.go-source"),
    (["rs"], "public.rust-source"),
    (["java", "jav"], "public.java-source"),
    (["kt", "kts"], "public.kotlin-source"),
    (["swift"], "public.swift-source"),
    (["sql"], "public.sql"),
    (["lua"], "public.lua-script"),
    (["pl", "pm"], "public.perl-script"),
    (["php", "phtml"], "public.php-script"),
    (["ini", "cfg", "conf"], "public.configuration"),
]


def editor_info(identifier, name, document_types):
    """An editor's Info.plist: document types, transport exceptions, environment, URL types."""
    types = []
    for index in range(document_types):
        extensions, content_type = SOURCE_KINDS[index % len(SOURCE_KINDS)]
        variant = index // len(SOURCE_KINDS)
        types.append({
            "CFBundleTypeExtensions": [f"{extension}{variant or ''}" for extension in extensions],
            "CFBundleTypeIconFile": f"document-{extensions[0]}.icns",
            "CFBundleTypeName": f"{extensions[0].upper()} document, variant {variant}",
            "CFBundleTypeRole": "Editor",
            "LSHandlerRank": "Alternate" if variant else "Default",
            "LSItemContentTypes": [f"{content_type}.{variant}" if variant else content_type],
            "NSDocumentClass": "EditorDocument",
        })
    domains = {f"mirror{index}.example.org": {
        "NSExceptionAllowsInsecureHTTPLoads": True,
        "NSExceptionMinimumTLSVersion": "TLSv1.2",
        "NSExceptionRequiresForwardSecrecy": False,
        "NSIncludesSubdomains": True,
    } for index in range(24)}
    return {
        "CFBundleDevelopmentRegion": "en",
        "CFBundleDisplayName": name,
        "CFBundleDocumentTypes": types,
        "CFBundleExecutable": name,
        "CFBundleIconFile": "editor.icns",
        "CFBundleIdentifier": identifier,
        "CFBundleInfoDictionaryVersion": "6.0",
        "CFBundleName": name,
        "CFBundlePackageType": "APPL",
        "CFBundleShortVersionString": "1.86.2",
        "CFBundleURLTypes": [
            {"CFBundleURLName": f"{name} link", "CFBundleURLSchemes": ["editor", "editor-open"]},
            {"CFBundleURLName": f"{name} remote", "CFBundleURLSchemes": ["editor-remote"]},
        ],
        "CFBundleVersion": "1.86.2",
        "LSApplicationCategoryType": "public.app-category.developer-tools",
        "LSEnvironment": {
            "EDITOR_CRASH_REPORTS": "0",
            "EDITOR_LOG_LEVEL": "warning",
            "LANG": "en_US.UTF-8",
            "MallocNanoZone": "0",
            "PATH": "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
        },
        "LSMinimumSystemVersion": "10.15",
        "NSAppTransportSecurity": {
            "NSAllowsArbitraryLoads": False,
            "NSAllowsLocalNetworking": True,
            "NSExceptionDomains": domains,
        },
        "NSHighResolutionCapable": True,
        "NSPrincipalClass": "NSApplication",
        "NSRequiresAquaSystemAppearance": False,
    }


def editor_plist(identifier, name, document_types):
    return plistlib.dumps(editor_info(identifier, name, document_types))


def with_repeated_version(text):
    """A second CFBundleVersion at the end of the root dictionary, as a hand edit leaves it."""
    end = b"</dict>\n</plist>\n"
    assert text.endswith(end), "plistlib's output no longer ends its root dictionary as expected"
    return text[:-len(end)] + b"\t<key>CFBundleVersion</key>\n\t<string>1.86.3</string>\n" + end


def with_empty_internal_subset(text):
    start = text.index(b"<!DOCTYPE plist")
    end = text.index(b">", start)
    return text[:end] + b" [ ]" + text[end:]


def embedded_configuration_plist(identifier, name, lines):
    """One string that holds an XML configuration of that many lines, as some tools embed one."""
    body = [f'  <opt key="k{index:06}">{index * 37 % 1000:03}</opt>' for index in range(lines - 2)]
    configuration = "\n".join(["<configuration>", *body, "</configuration>"])
    return plistlib.dumps({
        "CFBundleExecutable": name,
        "CFBundleIdentifier": identifier,
        "CFBundleName": name,
        "CFBundlePackageType": "APPL",
        "CFBundleVersion": "3.2",
        "ToolDefaultConfiguration": configuration,
    })


def ordinary_plist(identifier, name):
    return plistlib.dumps({
        "CFBundleExecutable": name,
        "CFBundleIdentifier": identifier,
        "CFBundleName": name,
        "CFBundlePackageType": "APPL",
        "CFBundleVersion": "1.0",
    })


@dataclass
class BundleFile:
    label: str  # what the file is, for the messages
    name: str  # the bundle's name and its executable's
    identifier: str
    contents: bytes


# The real-shaped files that a standard writer gives and a hand edit may leave, as (what the file
# is, the bundle's name, how it is written from identifier and name, its smallest and largest size).
REAL_FILES = [
    ("an editor's file with CFBundleVersion given twice", "Repeat Editor",
     lambda identifier, name: with_repeated_version(editor_plist(identifier, name, 90)),
     48 * KB, 65 * KB),
    ("an editor's file with a NUL byte after </plist>", "Trail Editor",
     lambda identifier, name: editor_plist(identifier, name, 90) + b"\0", 48 * KB, 65 * KB),
    ("an embedded configuration of 2 000 lines", "Config Tool",
     lambda identifier, name: embedded_configuration_plist(identifier, name, 2000),
     84 * KB, 88 * KB),
    ("an embedded configuration of 3 000 lines", "Large Config Tool",
     lambda identifier, name: embedded_configuration_plist(identifier, name, 3000),
     126 * KB, 132 * KB),
    ("a DOCTYPE with an empty internal subset", "Subset Editor",
     lambda identifier, name: with_empty_internal_subset(editor_plist(identifier, name, 100)),
     62 * KB, 67 * KB),
]


def bundle_file(label, name, write):
    identifier = "com.example." + name.replace(" ", "")
    return BundleFile(label, name, identifier, write(identifier, name))


def ordinary_file():
    return bundle_file("an ordinary small file", "Notes", ordinary_plist)


def real_files():
    files = []
    for label, name, write, smallest, largest in REAL_FILES:
        file = bundle_file(label, name, write)
        assert smallest <= len(file.contents) <= largest, (
            f"{label} is {len(file.contents)} bytes, outside {smallest}..{largest}")
        files.append(file)
    return files

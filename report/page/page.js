// The run page's only script, inlined into every page. The page is whole without it: every row is open in the
// markup, so that a reader with scripting off sees everything. With it, rows start closed and open on demand, and
// a print shows every row that did not pass.
(function () {
    "use strict";
    var rows = Array.prototype.slice.call(document.querySelectorAll("details.sc"));
    var list = document.getElementById("scenarios");
    var tools = document.getElementById("tools");
    if (!list || !tools) {
        return;
    }

    rows.forEach(function (row) {
        row.open = false;
    });
    tools.hidden = false;

    function setAll(open) {
        rows.forEach(function (row) {
            if (!row.hidden) {
                row.open = open;
            }
        });
    }

    document.getElementById("expand").addEventListener("click", function () {
        setAll(true);
    });
    document.getElementById("collapse").addEventListener("click", function () {
        setAll(false);
    });
    var onlyNotPassed = document.getElementById("only-not-passed");
    onlyNotPassed.addEventListener("change", function () {
        rows.forEach(function (row) {
            row.hidden = onlyNotPassed.checked && row.classList.contains("passed");
        });
    });

    // A link to a row (from the chains' graph, or a shared address) opens it.
    function openTarget() {
        var id = decodeURIComponent(location.hash.slice(1));
        var row = id ? document.getElementById(id) : null;
        if (row && row.tagName === "DETAILS") {
            row.hidden = false;
            row.open = true;
        }
    }
    window.addEventListener("hashchange", openTarget);
    openTarget();

    // On paper nobody can click: every row that did not pass prints open, and the rows go back as they were.
    var before = null;
    window.addEventListener("beforeprint", function () {
        before = rows.map(function (row) {
            return row.open;
        });
        rows.forEach(function (row) {
            if (!row.classList.contains("passed")) {
                row.open = true;
            }
        });
    });
    window.addEventListener("afterprint", function () {
        if (before) {
            rows.forEach(function (row, i) {
                row.open = before[i];
            });
            before = null;
        }
    });
})();

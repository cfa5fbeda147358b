// Order panel and the window.open buttons of the demo dashboard. Orders stay in the page.
(function () {
    "use strict";
    var side = "buy";
    var form = document.getElementById("order-form");
    var symbol = document.getElementById("order-symbol");
    var price = document.getElementById("order-price");
    var qty = document.getElementById("order-qty");
    var total = document.getElementById("order-total");
    var submit = document.getElementById("order-submit");
    var status = document.getElementById("order-status");
    var buy = document.getElementById("order-buy");
    var sell = document.getElementById("order-sell");

    function money(value) {
        return Math.round(value).toLocaleString("vi-VN") + " ₫";
    }

    function update() {
        total.textContent = money(Number(price.value) * 1000 * Number(qty.value));
        submit.textContent = side === "buy" ? "Đặt lệnh mua" : "Đặt lệnh bán";
        submit.classList.toggle("sell", side === "sell");
        buy.classList.toggle("selected", side === "buy");
        sell.classList.toggle("selected", side === "sell");
    }

    buy.addEventListener("click", function () { side = "buy"; update(); });
    sell.addEventListener("click", function () { side = "sell"; update(); });
    symbol.addEventListener("change", function () {
        price.value = symbol.selectedOptions[0].dataset.price;
        update();
    });
    price.addEventListener("input", update);
    qty.addEventListener("input", update);
    form.addEventListener("submit", function (event) {
        event.preventDefault();
        status.textContent = "Đã ghi nhận lệnh " + (side === "buy" ? "MUA " : "BÁN ") +
            qty.value + " " + symbol.value + " giá " + Number(price.value).toFixed(2) +
            " (demo)";
    });

    // What window.open returned is shown, so a test can read it from the page.
    var openResult = document.getElementById("open-result");
    ["open-foreign", "open-relative"].forEach(function (id) {
        document.getElementById(id).addEventListener("click", function (event) {
            var opened = window.open(event.currentTarget.dataset.url, "_blank");
            openResult.textContent = opened === null ? "null" : String(opened);
        });
    });

    update();
})();

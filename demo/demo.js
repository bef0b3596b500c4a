// A scripted lesson: the tutor asks, the learner answers, the tutor corrects.
const chat = document.getElementById("chat");
const composer = document.getElementById("composer");
const answer = document.getElementById("answer");

function say(who, german, vietnamese) {
  const msg = document.createElement("div");
  msg.className = `msg ${who}`;
  const de = document.createElement("span");
  de.className = "de";
  de.textContent = german;
  msg.append(de);
  if (vietnamese) {
    const vi = document.createElement("span");
    vi.className = "vi";
    vi.textContent = vietnamese;
    msg.append(vi);
  }
  chat.append(msg);
  chat.scrollTop = chat.scrollHeight;
}

const lesson = [
  ["Guten Tag! Was möchten Sie trinken?", "Xin chào! Bạn muốn uống gì?"],
  ["Sehr gut! Und möchten Sie auch etwas essen?", "Rất tốt! Bạn có muốn ăn gì không?"],
  ["Prima! Das macht 7,50 Euro.", "Tuyệt! Tổng cộng 7,50 euro."],
  ["Danke schön und bis bald!", "Cảm ơn và hẹn gặp lại! Bạn đã hoàn thành bài học."],
];
let step = 0;

say("tutor", "Willkommen zu Lektion 3!", "Chào mừng bạn đến với bài 3! Hôm nay ta luyện gọi đồ uống.");
say("tutor", ...lesson[0]);
say("learner", "Ich möchte einen Kaffee, bitte.");
say("tutor", "Richtig! „einen Kaffee“ – Kaffee ist maskulin, also Akkusativ „einen“.",
    "Đúng rồi! „Kaffee“ là giống đực nên ở cách 4 dùng „einen“.");
step = 1;
say("tutor", ...lesson[step]);

composer.addEventListener("submit", (event) => {
  event.preventDefault();
  const text = answer.value.trim();
  if (!text) return;
  say("learner", text);
  answer.value = "";
  step = Math.min(step + 1, lesson.length - 1);
  setTimeout(() => say("tutor", ...lesson[step]), 600);
});
